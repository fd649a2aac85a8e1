#pragma once
// A hold on a contact for as long as something keeps it beyond the current
// call: a row, a chat, an unbuilt conversation, a box, a dialog, a queued
// message. While any hold exists its contact is not freed, even when it is
// a stranger's that has left its list (see CContactKeep.h); the contact's
// keep is held too, so that nothing is freed with the keep meanwhile. It
// reads as the plain pointer it stands for.
#include "imcore/CContactKeep.h"

class CContact;

class CContactRef {
public:
    CContactRef() = default;
    CContactRef(CContact* contact);  // NOLINT: a pointer kept becomes a hold where it is stored
    CContactRef(const CContactRef& other);
    CContactRef(CContactRef&& other) noexcept;
    CContactRef& operator=(const CContactRef& other);
    CContactRef& operator=(CContactRef&& other) noexcept;
    ~CContactRef();

    CContact* get() const { return m_contact; }
    CContact* operator->() const { return m_contact; }
    operator CContact*() const { return m_contact; }  // NOLINT: read as the pointer it holds

private:
    void Let();

    CContact* m_contact = nullptr;
    CContactKeepPtr m_keep;
};

// The keep of the session that owns the contact, read under the contact's
// lock: what a screen holds to keep its contact alive as long as it shows
// it. Null for a contact without such a session.
CContactKeepPtr KeepOfContact(CContact* contact);
