#include "app/ContactEdits.h"

#include <algorithm>

#include "app/CAskDlg.h"
#include "imcore/ProtocolFactory.h"

EditAnswer ReadEditAnswer(std::uintptr_t source, std::uintptr_t parameter) {
    if (source == kAnswerNotSent) {
        return EditAnswer::NotSent;
    }
    return parameter == kEditTaken ? EditAnswer::Taken : EditAnswer::Refused;
}

bool EditNeedsConnection(IIm* session) {
    return session != nullptr && session->GetProtocolType() == kProtocolIcq &&
           !session->IsConnected();
}

std::u16string EditNotDoneText(const std::u16string& what, EditAnswer why) {
    return what +
           (why == EditAnswer::Refused ? u":\nсервер отказал." : u":\nнет подключения к сети.");
}

CAskDlg* TellEditNotDone(CWidget* parent, const std::u16string& title, const std::u16string& what,
                         EditAnswer why, const std::u16string& note) {
    const std::u16string next = !note.empty()                ? note
                                : why == EditAnswer::Refused ? u"Попробуйте позже."
                                                             : u"Подключитесь и повторите.";
    return ShowNotice(parent, ZENTO_CString(title), ZENTO_CString(EditNotDoneText(what, why)),
                      ZENTO_CString(next));
}

CAwaitedAnswers::~CAwaitedAnswers() {
    for (IIm* session : m_sessions) {
        session->WithdrawAnswers(m_owner);
    }
}

AnswerTarget CAwaitedAnswers::From(IIm* session, SignalCallback callback) {
    if (session != nullptr &&
        std::find(m_sessions.begin(), m_sessions.end(), session) == m_sessions.end()) {
        m_sessions.push_back(session);
    }
    AnswerTarget target;
    target.object = m_owner;
    target.callback = callback;
    return target;
}
