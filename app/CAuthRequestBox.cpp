/*
 * Takes one authorisation request from question to settled answer. Create words the question, and
 * AwaitAnswer hides the box and routes the session's reply to OnAnswer. That either closes the box
 * or, through TellNotAnswered, leaves it hidden until OnSignedOn shows it again. The callbacks are
 * static and cast the object they are given back to the box.
 */
#include "app/CAuthRequestBox.h"

#include "imcore/CImProtocol.h"
#include "imcore/storage/CAccounts.h"

namespace {

constexpr char16_t kTitle[] = u"ЗАПРОС АВТОРИЗАЦИИ";

}  // namespace

CAuthRequestBox::CAuthRequestBox(AuthRequest request, CContact* requester)
    : m_request(std::move(request)), m_inSight(requester) {
    m_title = kTitle;
    m_note = u"Авторизовать контакт?";
}

CAuthRequestBox::~CAuthRequestBox() {
    // A sign-on signalled later would otherwise reach a destroyed box.
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
    // Calling an empty std::function throws, so it is tested first. The callback runs while the
    // box is being destroyed and must not use it.
    if (m_gone) {
        m_gone();
    }
}

int CAuthRequestBox::Create() {
    // Who asks always shows whole; the reason the queue kept under it, the
    // box laid out to fit them.
    m_questionHead =
        ZENTO_CString(u"Пользователь " + m_request.from + u"\nзапрашивает авторизацию:");
    m_questionBody = ZENTO_CString(m_request.reason);
    // The texts and this flag have to be set before the base Create, which lays the box out from
    // them.
    m_fitsQuestion = true;
    return CAskDlg::Create();
}

// Looked up by account id at each use, so the box keeps no session pointer that could outlive the
// account.
IIm* CAuthRequestBox::RequestersSession() const {
    return CAccounts::GetInstance()->FindSession(m_request.accountId);
}

AnswerTarget CAuthRequestBox::AwaitAnswer(IIm* session) {
    SetVisible(false);
    // The parent is repainted because the hidden box leaves its place to what lies beneath.
    if (CWidget* parent = GetParent()) {
        parent->Invalidate(nullptr);
    }
    return m_answers.From(session, &CAuthRequestBox::OnAnswer);
}

void CAuthRequestBox::TellNotAnswered(IIm* session, EditAnswer why) {
    SetVisible(false);
    m_waitsForSignOn = true;
    auto* base = dynamic_cast<CImProtocol*>(session);
    IObjectWaiter* waiter = GetObjectWaiter();
    // Subscribes once at most: m_waiter stays set until the destructor, and a second failed answer
    // uses the same subscription. A null session gives a null base and is skipped here, though the
    // user is still told.
    if (m_waiter == nullptr && base != nullptr && base->events != nullptr && waiter != nullptr) {
        m_waiter = waiter;
        m_waiter->Subscribe(IObjectWaiter::SourceOf(base->events[ImEventLoginSucceeded]), this,
                            &CAuthRequestBox::OnSignedOn, 0);
    }
    CWidget* parent = GetParent();
    if (parent != nullptr) {
        parent->Invalidate(nullptr);
    }
    TellEditNotDone(parent, kTitle, u"Контакт не авторизован", why,
                    u"Запрос появится снова после подключения.");
}

int CAuthRequestBox::OnSignedOn(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    auto* box = dynamic_cast<CAuthRequestBox*>(object);
    // The subscription outlasts the wait, so the flag decides whether a sign-on counts. After the
    // box has come back and been answered again, a further sign-on must not show it while that
    // answer is pending.
    if (box == nullptr || !box->m_waitsForSignOn) {
        return 0;
    }
    box->m_waitsForSignOn = false;
    box->SetVisible(true);
    box->Invalidate(nullptr);
    return 0;
}

int CAuthRequestBox::OnAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                              std::uintptr_t parameter) {
    auto* box = dynamic_cast<CAuthRequestBox*>(object);
    if (box == nullptr) {
        return 0;
    }
    const EditAnswer answer = ReadEditAnswer(source, parameter);
    switch (answer) {
        case EditAnswer::Taken:
            box->Close();
            return 0;
        case EditAnswer::NotDone:
            // Told at the missing reply; the question is back by now.
            return 0;
        // Both keep the question alive: the box stays hidden and is not closed.
        case EditAnswer::NoReply:
        case EditAnswer::NotSent:
            box->TellNotAnswered(box->RequestersSession(), answer);
            return 0;
        case EditAnswer::Refused:
        case EditAnswer::Failed:
        case EditAnswer::ChangedElsewhere: {
            // The answer went; the server would not list the requester.
            CWidget* parent = box->GetParent();
            // The parent is read before this, since the box may not be used after closing and the
            // message still needs a window to belong to.
            box->Close();
            TellEditNotDone(parent, u"Добавление контакта", u"Контакт не добавлен", answer);
            return 0;
        }
    }
    return 0;
}
