#include "imcore/CContactInSight.h"

#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"

void CContactInSight::Reset(CContact* contact) {
    if (m_contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        --m_contact->openChats;
    }
    m_contact = contact;
    m_keep = KeepOfContact(contact);
    if (m_contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        ++m_contact->openChats;
    }
}
