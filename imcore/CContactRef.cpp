#include "imcore/CContactRef.h"

#include <utility>

#include "imcore/CContact.h"
#include "imcore/IIm.h"

CContactKeepPtr KeepOfContact(CContact* contact) {
    if (contact == nullptr) {
        return nullptr;
    }
    ZENTO_CAutoCriticalSection guard(&contact->lock);
    return contact->owner != nullptr ? contact->owner->GetContactKeep() : nullptr;
}

CContactRef::CContactRef(CContact* contact) : m_contact(contact), m_keep(KeepOfContact(contact)) {
    if (m_contact != nullptr) {
        m_contact->m_holders.fetch_add(1, std::memory_order_relaxed);
    }
}

CContactRef::CContactRef(const CContactRef& other)
    : m_contact(other.m_contact), m_keep(other.m_keep) {
    if (m_contact != nullptr) {
        m_contact->m_holders.fetch_add(1, std::memory_order_relaxed);
    }
}

CContactRef::CContactRef(CContactRef&& other) noexcept
    : m_contact(std::exchange(other.m_contact, nullptr)), m_keep(std::move(other.m_keep)) {}

CContactRef& CContactRef::operator=(const CContactRef& other) {
    if (this != &other) {
        CContactRef copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CContactRef& CContactRef::operator=(CContactRef&& other) noexcept {
    if (this != &other) {
        Let();
        m_contact = std::exchange(other.m_contact, nullptr);
        m_keep = std::move(other.m_keep);
    }
    return *this;
}

CContactRef::~CContactRef() {
    Let();
}

void CContactRef::Let() {
    // The count goes before the keep: the keep's last holder frees the
    // contact with it.
    // The keep is told after the count, and only the address: once the
    // count is down the contact may be freed on the screens' thread.
    if (m_contact != nullptr && m_contact->m_holders.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        if (m_keep) {
            m_keep->NoteUnheld(m_contact);
        } else {
            CContactKeep::NoteKeeplessUnheld();
        }
    }
    m_contact = nullptr;
    m_keep.reset();
}
