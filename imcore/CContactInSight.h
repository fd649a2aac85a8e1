#pragma once
// A screen in front of the user that shows a contact (its chat once built,
// the question of its authorisation request) counts itself on the contact
// while it lives: a stranger's temporary contact stays in its list while
// any does. The contact is held meanwhile (CContactRef), so that the count
// is taken back from a live object.
#include "imcore/CContactRef.h"

class CContact;

class CContactInSight {
public:
    CContactInSight() = default;
    explicit CContactInSight(CContact* contact) { Reset(contact); }
    ~CContactInSight() { Reset(); }
    CContactInSight(const CContactInSight&) = delete;
    CContactInSight& operator=(const CContactInSight&) = delete;

    // Counts contact (null: none) instead of the one counted before.
    void Reset(CContact* contact = nullptr);

private:
    CContactRef m_contact;
};
