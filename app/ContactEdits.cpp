/*
 * Turns a session's answer to a contact edit into an EditAnswer, words the notice for the user and
 * keeps track of whom a screen has asked. A screen gets its callback target from CAwaitedAnswers,
 * reads the signal's two numbers with ReadEditAnswer and passes a failure to TellEditNotDone. The
 * destructor of CAwaitedAnswers withdraws what is still open.
 */
#include "app/ContactEdits.h"

#include <algorithm>

#include "app/CAskDlg.h"
#include "imcore/ProtocolFactory.h"

EditAnswer ReadEditAnswer(std::uintptr_t source, std::uintptr_t parameter) {
    // The source is checked first: for these two values the parameter is not looked at. With other
    // sources an unknown parameter counts as Refused.
    if (source == kAnswerNotSent) {
        return EditAnswer::NotSent;
    }
    if (source == kAnswerNoReply) {
        return EditAnswer::NoReply;
    }
    switch (parameter) {
        case kEditTaken:
            return EditAnswer::Taken;
        case kEditFailed:
            return EditAnswer::Failed;
        case kEditNotDone:
            return EditAnswer::NotDone;
        case kEditChangedElsewhere:
            return EditAnswer::ChangedElsewhere;
        default:
            return EditAnswer::Refused;
    }
}

bool EditNeedsConnection(IIm* session) {
    return session != nullptr && session->GetProtocolType() == kProtocolIcq &&
           !session->IsConnected();
}

std::u16string EditNotDoneText(const std::u16string& what, EditAnswer why) {
    switch (why) {
        case EditAnswer::Refused:
            return what + u":\nсервер отказал.";
        case EditAnswer::Failed:
            return what + u":\nзапрос не выполнен.";
        case EditAnswer::NoReply:
            return what + u":\nнет ответа от сервера.";
        case EditAnswer::ChangedElsewhere:
            return what + u":\nсписок контактов изменен в другом месте.";
        // NotSent and NotDone both end here, as they do in NextStep, so the reason and the advice
        // agree.
        default:
            return what + u":\nнет подключения к сети.";
    }
}

namespace {

// What the user can do next.
std::u16string NextStep(EditAnswer why) {
    switch (why) {
        case EditAnswer::Refused:
        case EditAnswer::Failed:
            return u"Попробуйте позже.";
        case EditAnswer::NoReply:
            return u"Подключитесь и проверьте список.";
        case EditAnswer::ChangedElsewhere:
            return u"Проверьте номера и сохраните их снова.";
        default:
            return u"Подключитесь и повторите.";
    }
}

}  // namespace

CAskDlg* TellEditNotDone(CWidget* parent, const std::u16string& title, const std::u16string& what,
                         EditAnswer why, const std::u16string& note) {
    const std::u16string next = !note.empty() ? note : NextStep(why);
    return ShowNotice(parent, ZENTO_CString(title), ZENTO_CString(EditNotDoneText(what, why)),
                      ZENTO_CString(next));
}

CAwaitedAnswers::~CAwaitedAnswers() {
    // The sessions are held as plain pointers, so they must still exist when the screen goes.
    for (IIm* session : m_sessions) {
        session->WithdrawAnswers(m_owner);
    }
}

AnswerTarget CAwaitedAnswers::From(IIm* session, SignalCallback callback) {
    // A session asked several times is kept once and so withdrawn from once. A null session still
    // gets a usable target but leaves nothing to withdraw.
    if (session != nullptr &&
        std::find(m_sessions.begin(), m_sessions.end(), session) == m_sessions.end()) {
        m_sessions.push_back(session);
    }
    AnswerTarget target;
    target.object = m_owner;
    target.callback = callback;
    return target;
}
