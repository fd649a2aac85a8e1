#include "app/CAuthRequestBox.h"

#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"

namespace {

constexpr char16_t kTitle[] = u"ЗАПРОС АВТОРИЗАЦИИ";

}  // namespace

CAuthRequestBox::CAuthRequestBox(std::unique_ptr<ChatMessage> request)
    : m_request(std::move(request)) {
    CContact* requester = m_request != nullptr ? m_request->peer : nullptr;
    m_keep = KeepOfContact(requester);
    if (requester != nullptr) {
        ZENTO_CAutoCriticalSection guard(&requester->lock);
        ++requester->openChats;
    }
}

CAuthRequestBox::~CAuthRequestBox() {
    if (m_waiter != nullptr) {
        m_waiter->UnsubscribeAll(this);
    }
    CContact* requester = m_request != nullptr ? m_request->peer : nullptr;
    if (requester != nullptr) {
        ZENTO_CAutoCriticalSection guard(&requester->lock);
        --requester->openChats;
    }
}

IIm* CAuthRequestBox::RequestersSession() const {
    CContact* requester = m_request != nullptr ? m_request->peer : nullptr;
    if (requester == nullptr) {
        return nullptr;
    }
    ZENTO_CAutoCriticalSection guard(&requester->lock);
    return requester->owner;
}

AnswerTarget CAuthRequestBox::AwaitAnswer(IIm* session) {
    SetVisible(false);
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
        case EditAnswer::NoReply:
        case EditAnswer::NotSent:
            box->TellNotAnswered(box->RequestersSession(), answer);
            return 0;
        case EditAnswer::Refused:
        case EditAnswer::Failed: {
            // The answer went; the server would not list the requester.
            CWidget* parent = box->GetParent();
            box->Close();
            TellEditNotDone(parent, u"Добавление контакта", u"Контакт не добавлен", answer);
            return 0;
        }
    }
    return 0;
}
