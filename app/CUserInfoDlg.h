#pragma once
// The profile of one contact ("Анкета"): what the store holds for it at
// once, then, when the contact's session answers, the fresh details. Every
// answer of the session is stored, whichever contact it is about.
#include <cstdint>

#include "imcore/CContactRef.h"
#include "ui/CWidget.h"

class CContact;
class CScrollableWidget;
class IObjectWaiter;

class CUserInfoDlg : public CWidget {
public:
    // The contact is not owned; the screen keeps it alive as a chat does.
    explicit CUserInfoDlg(CContact* contact);
    ~CUserInfoDlg() override;

    int Create() override;
    // Rebuilds the details view from the store.
    virtual void FillDetails();
    // Stores every queued answer of the session, then shows the store again.
    void OnContactInfoReceived();

    CContact* GetContact() const { return m_contact; }
    CScrollableWidget* GetDetailsView() const { return m_details; }

private:
    static int OnSessionSignal(IObjectSignalHandler* object, std::uintptr_t source,
                               std::uintptr_t parameter);
    void SubscribeAndRequest();
    void AddTitle();
    void AddBackButton();

    CContactRef m_contact;
    CScrollableWidget* m_details = nullptr;
    // Kept from the subscription: a closing screen may have left the tree.
    IObjectWaiter* m_waiter = nullptr;
};
