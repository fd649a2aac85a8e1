#include "app/CAuthRequestBox.h"

#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"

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
    CContact* requester = m_request != nullptr ? m_request->peer : nullptr;
    if (requester != nullptr) {
        ZENTO_CAutoCriticalSection guard(&requester->lock);
        --requester->openChats;
    }
}
