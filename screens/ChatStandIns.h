#pragma once
// Named stand-ins for what the chat screens use but other work builds: the
// contact row (CContactWidget), the two menu-opening action families
// (CShowPopupMenu, CShowMenu), the template and smile pickers, the message
// archive, the profile and phone screens reached from the chat menu, and the
// "Удалить историю" and "Загрузить аватар" items. Each real class replaces
// its stand-in through the one factory function or base named here.
#include <string>

#include "foundation/IAction.h"
#include "ui/CMenuBar.h"
#include "ui/CWidget.h"
#include "ui/CWidgetRef.h"

class CContact;
class CMessageDlg;

// Stands in for the contact row: the contact's name and status on the
// scheme's band; a tap runs its actions (owned).
class CContactRowStandIn : public CWidget {
public:
    explicit CContactRowStandIn(CContact* contact);
    ~CContactRowStandIn() override;
    void Draw(CMemDC& dc) override;
    CWidget* OnMouse(int kind, int x, int y) override;
    CContact* GetContact() const { return m_contact; }

    ActionList m_actions;

private:
    CContact* m_contact;  // not owned
};

// A row of the contact, 50 × scale high, whose tap runs the action (owned;
// may be null). The avatar flag asks for the picture whatever the settings.
CWidget* MakeContactRow(CContact* contact, bool avatar, IAction* action);

// Stands in for CShowPopupMenu: the first run adds a pop-up menu to the
// owner and fills it, the next removes it.
class CShowPopupMenuStandIn : public IAction {
public:
    explicit CShowPopupMenuStandIn(CWidget* owner) : m_owner(owner) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }
    virtual void FillMenu(CMenuBar* menu) = 0;
    CMenuBar* GetMenu() const { return m_menu.Get(); }

protected:
    CWidget* m_owner;  // not owned

private:
    CWidgetRef<CMenuBar> m_menu;
};

// Stands in for CShowMenu: a cascading menu over the owner that slides in
// over its parent menu (or is added to the owner without one).
class CShowMenuStandIn : public IAction {
public:
    CShowMenuStandIn(CWidget* owner, CMenuBar* parentMenu)
        : m_owner(owner), m_parentMenu(parentMenu) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }
    virtual void FillMenu(CMenuBar* menu) = 0;

protected:
    CWidget* m_owner;  // not owned
    CWidgetRef<CMenuBar> m_parentMenu;
};

// The tool bar's picker buttons.
IAction* MakeShowTemplateAction(CMessageDlg* chat);
IAction* MakeShowSmileAction(CMessageDlg* chat);
// The chat menu's side screens; each new screen takes the place of the menu
// inside the chat.
CWidget* MakeHistoryArchive(CContact* contact);
CWidget* MakeUserInfoScreen(CContact* contact);
IAction* MakeEditPhoneAction(CMessageDlg* chat, CMenuBar* menu, CContact* contact);
IAction* MakeDeleteHistoryAction(CMenuBar* menu, CMessageDlg* chat, int accountId,
                                 std::u16string uid);
IAction* MakeLoadAvatarAction(CMenuBar* menu, CMessageDlg* chat);
