#pragma once
// The menus of the application shell, each built on demand by the action
// that a button runs: the main menu, the connect and status menus with their
// per-account entries, the status list, the options menu, the account choice
// for a new contact and the status list of a status-bar button.
//
// A pop-up covers its owner and is closed by a second run of the same action;
// a cascading menu opened from an item of another menu slides in over that
// menu, which stays parked for its "Назад" item.
#include "ui/CMenuBar.h"
#include "ui/CWidgetRef.h"

class IIm;

// Opens and, run again while it shows, closes one pop-up on the owner.
class CShowPopupMenu : public IAction {
public:
    explicit CShowPopupMenu(CWidget* owner) : m_owner(owner) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }
    virtual void FillMenu(CPopupMenu* menu) = 0;

    CPopupMenu* GetMenu() const { return m_menu.Get(); }

protected:
    CWidget* m_owner;

private:
    CWidgetRef<CPopupMenu> m_menu;
};

class CShowMenu : public IAction {
public:
    // The menu this action opens; it fills itself when it is created.
    class CCascadMenu : public CMenuBar {
    public:
        explicit CCascadMenu(CShowMenu* maker) : m_maker(maker) {}
        int Create() override;
        void ApplyColorScheme(const ColorSchemeRecord* scheme) override;

    private:
        CShowMenu* m_maker;
    };

    // The parent menu is the menu whose item runs this action, or none.
    CShowMenu(CWidget* owner, CMenuBar* parentMenu) : m_owner(owner), m_parentMenu(parentMenu) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 0; }
    // Gives the menu its parent menu first, then its items.
    virtual void FillMenu(CCascadMenu* menu) = 0;

    CCascadMenu* GetMenu() const { return m_menu.Get(); }

protected:
    CWidget* m_owner;
    CMenuBar* m_parentMenu;

private:
    CWidgetRef<CCascadMenu> m_menu;
};

// The contacts tab's main menu; its entries depend on the number of accounts.
class CShowMainMenu : public CShowPopupMenu {
public:
    using CShowPopupMenu::CShowPopupMenu;
    void FillMenu(CPopupMenu* menu) override;
};

// The account for a new contact.
class CShowAddCnt : public CShowPopupMenu {
public:
    using CShowPopupMenu::CShowPopupMenu;
    void FillMenu(CPopupMenu* menu) override;
};

// The status list of one account's status-bar button.
class CShowStatusListBar : public CShowPopupMenu {
public:
    CShowStatusListBar(CWidget* owner, IIm* session) : CShowPopupMenu(owner), m_session(session) {}
    void FillMenu(CPopupMenu* menu) override;

private:
    IIm* m_session;  // owned by the account list
};

// "Ко всем", then one entry per account.
class CShowConnectMenu : public CShowMenu {
public:
    using CShowMenu::CShowMenu;
    void FillMenu(CCascadMenu* menu) override;
};

// "Все", then one status list per account.
class CShowStatusMenu : public CShowMenu {
public:
    using CShowMenu::CShowMenu;
    void FillMenu(CCascadMenu* menu) override;
};

// The four states for one account, or for every account with -1.
class CShowStatusListMenu : public CShowMenu {
public:
    CShowStatusListMenu(CWidget* owner, CMenuBar* parentMenu, int accountId)
        : CShowMenu(owner, parentMenu), m_accountId(accountId) {}
    void FillMenu(CCascadMenu* menu) override;

private:
    int m_accountId;
};

class CShowOptionsMenu : public CShowMenu {
public:
    using CShowMenu::CShowMenu;
    void FillMenu(CCascadMenu* menu) override;
};

// The "Новый контакт" button: the account choice with two or more accounts,
// the add-contact screen at once with one, nothing with none.
class CActionAddContact : public IAction {
public:
    explicit CActionAddContact(CWidget* owner) : m_owner(owner), m_choice(owner) {}
    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CWidget* m_owner;
    CShowAddCnt m_choice;
};
