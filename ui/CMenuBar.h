#pragma once
// Menus: a bar of items made from a text, an image and an action, and the
// vertical pop-up that fills its host. A menu opened from an item of another
// menu knows that menu as its parent menu; the chain is walked back by
// "back" items and closed as a whole by every other item of a sub-menu.
//
// Opening a sub-menu (the menu actions of the application do this): the
// new menu gets the host's size and its parent menu before its items, is
// filled, and then replaces the opening menu, which stays parked in the host:
//   auto* sub = new CMenuBar;
//   sub->m_vertical = true;
//   sub->SetWidth(host->GetWidth());
//   sub->SetHeight(host->GetHeight());
//   sub->SetParentMenu(menu);
//   sub->AddItem(u"В сети", icon, new CMyAction, false, false);
//   sub->AddItem(u"Назад", backIcon, nullptr, true, false);
//   menu->ReplaceWith(sub, host, false, false);
// A pop-up opened on a host screen is added to the host (it takes the host's
// size) and then filled.
#include <vector>

#include "foundation/ZENTO_CString.h"
#include "ui/CButtonBar.h"
#include "ui/CWidgetRef.h"

class CMenuBar : public CButtonBar {
public:
    // Item text colour.
    static constexpr uint32_t kItemTextColour = 0xFFF0F0F0;

    CMenuBar();
    ~CMenuBar() override;

    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
    // Adds one item: the text in the default font, the image at the left (or
    // the text centred without one), then its menu action and the given one
    // (owned by the item from now on). Returns the item.
    virtual CButton* AddItem(ZENTO_CString text, CBmp* image, IAction* action, bool backItem,
                             bool keepOpen);
    // Closes the chain from its top: the top menu and every menu opened
    // under it, parked or shown.
    virtual void CloseAll();
    // The same, but the spared menu (the one whose item asked for it) stays
    // for its item's own actions and closes after them, unless one of them
    // has closed or replaced it already.
    void CloseAllBut(CMenuBar* spared);

    // The menu this one was opened from; null starts a chain.
    void SetParentMenu(CMenuBar* parent);
    CMenuBar* GetParentMenu() const { return m_parentMenu; }
    const std::vector<CMenuBar*>& GetSubMenus() const { return m_subMenus; }

private:
    // Closes this menu at the end of the waiter's current pass.
    class CCloseLater : public IAction {
    public:
        explicit CCloseLater(CMenuBar* menu) : m_menu(menu) {}
        int Execute(CWidget*) override;
        int IsDeferred() override { return 1; }

    private:
        CMenuBar* m_menu;
    };

    // Closes the menus opened under this one, deepest first, then this one;
    // the spared menu is left open.
    void CloseChain(CMenuBar* spared);

    CMenuBar* m_parentMenu = nullptr;
    std::vector<CMenuBar*> m_subMenus;
    CCloseLater m_closeLater{this};
};

// A vertical menu that covers its host.
class CPopupMenu : public CMenuBar {
public:
    CPopupMenu();

    // Takes the host's size; no state switcher, no selection.
    int Create() override;
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override;
};

// A back item: slides back to the target menu (un-parking it) and parks the
// item's menu; without a target menu, or once it is gone, closes the item's
// menu.
class CActionMenuBtn : public IAction {
public:
    CActionMenuBtn(CMenuBar* target, CMenuBar* menu) : m_target(target), m_menu(menu) {}

    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CWidgetRef<CMenuBar> m_target;
    CWidgetRef<CMenuBar> m_menu;
};

// Closes the whole chain of menus that the menu belongs to. An item of a
// sub-menu names its own menu too: that one is closed last, after the item's
// own actions, which may still need it.
class CActionAllMenuClose : public IAction {
public:
    explicit CActionAllMenuClose(CMenuBar* menu, CMenuBar* itemMenu = nullptr)
        : m_menu(menu), m_itemMenu(itemMenu) {}

    int Execute(CWidget* sender) override;
    int IsDeferred() override { return 1; }

private:
    CWidgetRef<CMenuBar> m_menu;
    CWidgetRef<CMenuBar> m_itemMenu;
};
