#include "ui/CMenuBar.h"

#include <algorithm>

#include "ui/ColorScheme.h"

CMenuBar::CMenuBar() {
    SetBackgroundMode(2);
    SetCornerRadius(0);
    SetShadow(false);
    SetBorderStyle(0);
    SetGradient(192);
    // A selected item only changes its image.
    m_growWidth = 0;
    m_growHeight = 0;
    m_vertical = false;
}

CMenuBar::~CMenuBar() {
    SetParentMenu(nullptr);
    for (CMenuBar* sub : m_subMenus) {
        sub->m_parentMenu = nullptr;
    }
}

void CMenuBar::SetParentMenu(CMenuBar* parent) {
    if (parent == this) {
        return;
    }
    if (m_parentMenu != nullptr) {
        auto& siblings = m_parentMenu->m_subMenus;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), this), siblings.end());
    }
    m_parentMenu = parent;
    if (parent != nullptr) {
        parent->m_subMenus.push_back(this);
    }
}

int CMenuBar::Create() {
    ApplyColorScheme(GetColorScheme());
    return CButtonBar::Create();
}

void CMenuBar::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme != nullptr) {
        SetBackgroundColor(scheme->colors[8]);
    }
}

CButton* CMenuBar::AddItem(ZENTO_CString text, CBmp* image, IAction* action, bool backItem,
                           bool keepOpen) {
    auto* item = new CButton;
    item->SetBorderStyle(0);
    item->SetBackgroundMode(0);
    item->SetCornerRadius(0);
    item->SetShadow(false);
    item->SetShadowSize(0);
    AddButton(item);
    item->SetText(std::move(text), kItemTextColour, nullptr);
    item->m_currentImage = image;
    item->m_useAlignment = false;
    // The menu actions are deferred: they run after the item's own
    // immediate action, on the next turn of the loop.
    if (backItem) {
        item->m_actions.push_back(new CActionMenuBtn(m_parentMenu, this));
    } else if (m_parentMenu != nullptr && !keepOpen) {
        item->m_actions.push_back(new CActionAllMenuClose(m_parentMenu, this));
    }
    if (action != nullptr) {
        item->m_actions.push_back(action);
    }
    return item;
}

void CMenuBar::CloseAll() {
    CloseAllBut(nullptr);
}

void CMenuBar::CloseAllBut(CMenuBar* spared) {
    CMenuBar* top = this;
    while (top->m_parentMenu != nullptr) {
        top = top->m_parentMenu;
    }
    top->CloseChain(spared);
    if (spared != nullptr) {
        spared->PostAction(&spared->m_closeLater);
    }
}

void CMenuBar::CloseChain(CMenuBar* spared) {
    // The menus below the top are children of the host, not of the top menu:
    // each is closed on its own. References, as closing one may close others.
    std::vector<CWidgetRef<CMenuBar>> subs;
    for (CMenuBar* sub : m_subMenus) {
        subs.emplace_back(sub);
    }
    for (const auto& ref : subs) {
        if (CMenuBar* sub = ref.Get()) {
            sub->CloseChain(spared);
        }
    }
    if (this != spared) {
        Close();
    }
}

int CMenuBar::CCloseLater::Execute(CWidget*) {
    m_menu->Close();  // deletes this action with the menu: nothing after it
    return 0;
}

CPopupMenu::CPopupMenu() {
    m_vertical = true;
    SetGradient(128);
}

int CPopupMenu::Create() {
    if (CWidget* host = GetParent()) {
        SetHeight(host->GetHeight());
        SetWidth(host->GetWidth());
    }
    // Straight to the widget steps: a pop-up makes no state switcher.
    return CWidget::Create();
}

void CPopupMenu::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme != nullptr) {
        SetBackgroundColor(scheme->colors[6]);
    }
}

int CActionMenuBtn::Execute(CWidget*) {
    CMenuBar* menu = m_menu.Get();
    if (menu == nullptr) {
        return 0;
    }
    CMenuBar* target = m_target.Get();
    if (target == nullptr) {
        // This action belongs to an item of the menu: nothing of it may be
        // read once the menu is closed.
        menu->Close();
        return 0;
    }
    target->SetX(target->GetX() - CWidget::kParkedX);
    menu->ReplaceWith(target, nullptr, false, true);
    return 0;
}

int CActionAllMenuClose::Execute(CWidget*) {
    CMenuBar* menu = m_menu.Get();
    CMenuBar* itemMenu = m_itemMenu.Get();
    if (menu == nullptr) {
        // The chain above is gone already; the item's menu still ends.
        if (itemMenu != nullptr) {
            itemMenu->CloseAllBut(itemMenu);
        }
        return 0;
    }
    menu->CloseAllBut(itemMenu);
    return 0;
}
