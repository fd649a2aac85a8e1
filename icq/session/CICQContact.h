#pragma once
// An ICQ contact of the IM core's list; a temporary one stands for someone
// who wrote without being on the server's list.
#include "imcore/CContact.h"

class CICQContact : public CContact {
public:
    explicit CICQContact(bool temporary = false) : m_temporary(temporary) {}

    bool IsTemporary() override { return m_temporary; }
    bool IsNotInList() override { return m_temporary; }
    // A stranger who was added to the server's list is one no more.
    void MakePermanent() { m_temporary = false; }

private:
    bool m_temporary;
};
