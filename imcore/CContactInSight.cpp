/*
 * Moves one count in openChats from the old contact to the new, each under that contact's own
 * lock.
 */
#include "imcore/CContactInSight.h"

#include "imcore/CContact.h"

void CContactInSight::Reset(CContact* contact) {
    if (m_contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        --m_contact->openChats;
    }
    m_contact = contact;
    if (m_contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        ++m_contact->openChats;
    }
}
