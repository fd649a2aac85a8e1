#include "app/MainMenus.h"

#include "app/IScreenFactory.h"
#include "app/MenuActions.h"
#include "app/StatusImages.h"
#include "imcore/IIm.h"
#include "imcore/storage/CAccounts.h"
#include "ui/CResourceStrorage.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/SkinImages.h"

namespace {

// Skin pictures of the menu entries.
enum MenuImage : int {
    kOptionsImage = 64,
    kStatusImage = 65,
    kExitImage = 66,
    kConnectImage = 67,
    kBackImage = 70,
    kGeneralImage = 73,
    kProfilesImage = 74,
    kInterfaceImage = 75,
    kContactListImage = 76,
    kNotifyImage = 77,
    kAddContactImage = 78,
};

CAccounts& Accounts() {
    return *CAccounts::GetInstance();
}

// The states a status list offers, in its order.
struct StatusChoice {
    const char16_t* text;
    int id;
};
constexpr StatusChoice kStatusChoices[] = {
    {u"В сети", ImStatusOnline},
    {u"Отсутствую", ImStatusAway},
    {u"Невидим", ImStatusInvisible},
    {u"Отключен", ImStatusOffline},
};

void AddStatusItems(CMenuBar* menu, int accountId, int protocol) {
    for (const StatusChoice& choice : kStatusChoices) {
        menu->AddItem(choice.text, SkinImage(GetStatusImageId(protocol, choice.id)),
                      new CStatusAction(menu, accountId, StatusList{StatusEntry(choice.id)}), false,
                      false);
    }
}

void AddBackItem(CMenuBar* menu) {
    menu->AddItem(u"Назад", SkinImage(kBackImage), new CActionClose(menu), true, false);
}

}  // namespace

// --- opening -----------------------------------------------------------------

int CShowPopupMenu::Execute(CWidget*) {
    CPopupMenu* shown = m_menu.Get();
    if (shown != nullptr && m_owner->RemoveChild(shown) == 0) {
        m_menu.Reset();
        delete shown;
        m_owner->Invalidate(nullptr);
        return 0;
    }
    auto* menu = new CPopupMenu;
    m_menu.Reset(menu);
    m_owner->AddChild(menu);
    FillMenu(menu);
    m_owner->Invalidate(nullptr);
    return 0;
}

int CShowMenu::CCascadMenu::Create() {
    const int result = CMenuBar::Create();
    m_maker->FillMenu(this);
    return result;
}

void CShowMenu::CCascadMenu::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme != nullptr) {
        SetBackgroundColor(scheme->colors[6]);
    }
}

int CShowMenu::Execute(CWidget*) {
    auto* menu = new CCascadMenu(this);
    m_menu.Reset(menu);
    menu->m_vertical = true;
    menu->SetY(0);
    menu->SetWidth(m_owner->GetWidth());
    menu->SetHeight(m_owner->GetHeight());
    menu->SetGradient(128);
    menu->SetParent(m_owner);
    menu->Create();
    CMenuBar* parentMenu = menu->GetParentMenu();
    if (parentMenu != nullptr) {
        return parentMenu->ReplaceWith(menu, m_owner, false, false);
    }
    m_owner->AddChild(menu);
    m_owner->Invalidate(nullptr);
    return 0;
}

// --- filling -----------------------------------------------------------------

void CShowMainMenu::FillMenu(CPopupMenu* menu) {
    const auto& sessions = Accounts().sessions;
    if (sessions.size() == 1) {
        const int id = sessions.begin()->first;
        menu->AddItem(u"Подключить/Отключить", SkinImage(kConnectImage),
                      new CConnectAction(menu, id), false, false);
        menu->AddItem(u"Статус", SkinImage(kStatusImage),
                      new CShowStatusListMenu(m_owner, menu, id), false, true);
    } else if (sessions.size() > 1) {
        menu->AddItem(u"Подключить/Отключить", SkinImage(kConnectImage),
                      new CShowConnectMenu(m_owner, menu), false, true);
        menu->AddItem(u"Статус", SkinImage(kStatusImage), new CShowStatusMenu(m_owner, menu), false,
                      true);
    }
    menu->AddItem(u"Настройки", SkinImage(kOptionsImage), new CShowOptionsMenu(m_owner, menu),
                  false, true);
    menu->AddItem(u"Выход", SkinImage(kExitImage), new CActionClose(m_owner), false, false);
    menu->AddItem(u"Назад", SkinImage(kBackImage), new CActionClose(menu), false, false);
}

void CShowAddCnt::FillMenu(CPopupMenu* menu) {
    for (const auto& [id, session] : Accounts().sessions) {
        menu->AddItem(ZENTO_CString(session->GetLogin()), SkinImage(kAddContactImage),
                      new CActionShowAddCnt(m_owner, menu, id), false, false);
    }
    menu->AddItem(u"Назад", SkinImage(kBackImage), new CActionClose(menu), false, false);
}

void CShowStatusListBar::FillMenu(CPopupMenu* menu) {
    menu->AddItem(ZENTO_CString(m_session->GetLogin()), nullptr, nullptr, false, false);
    AddStatusItems(menu, m_session->GetAccountId(), m_session->GetProtocolType());
    menu->AddItem(u"Назад", SkinImage(kBackImage), new CActionClose(menu), false, false);
}

void CShowConnectMenu::FillMenu(CCascadMenu* menu) {
    menu->SetParentMenu(m_parentMenu);
    menu->AddItem(u"Ко всем", SkinImage(kConnectImage), new CConnectAction(menu, kAllAccounts),
                  false, false);
    for (const auto& [id, session] : Accounts().sessions) {
        menu->AddItem(ZENTO_CString(session->GetLogin()), SkinImage(kConnectImage),
                      new CConnectAction(menu, id), false, false);
    }
    AddBackItem(menu);
}

void CShowStatusMenu::FillMenu(CCascadMenu* menu) {
    menu->SetParentMenu(m_parentMenu);
    menu->AddItem(u"Все", SkinImage(kStatusImage),
                  new CShowStatusListMenu(m_owner, menu, kAllAccounts), false, true);
    for (const auto& [id, session] : Accounts().sessions) {
        menu->AddItem(ZENTO_CString(session->GetLogin()), SkinImage(kStatusImage),
                      new CShowStatusListMenu(m_owner, menu, id), false, true);
    }
    AddBackItem(menu);
}

void CShowStatusListMenu::FillMenu(CCascadMenu* menu) {
    menu->SetParentMenu(m_parentMenu);
    IIm* session = Accounts().FindSession(m_accountId);
    const int protocol = session != nullptr ? session->GetProtocolType() : 0;
    AddStatusItems(menu, m_accountId, protocol);
    AddBackItem(menu);
}

void CShowOptionsMenu::FillMenu(CCascadMenu* menu) {
    menu->SetParentMenu(m_parentMenu);
    IScreenFactory& screens = GetScreenFactory();
    menu->AddItem(u"Общие...", SkinImage(kGeneralImage),
                  screens.MakeOptionAction(IScreenFactory::kGeneralOptions, menu, m_owner), false,
                  false);
    menu->AddItem(u"Учетные записи...", SkinImage(kProfilesImage),
                  new CActionShowAcountManager(m_owner, menu), false, false);
    menu->AddItem(u"Интерфейс...", SkinImage(kInterfaceImage),
                  screens.MakeOptionAction(IScreenFactory::kInterfaceOptions, menu, m_owner), false,
                  false);
    menu->AddItem(u"Список контактов...", SkinImage(kContactListImage),
                  screens.MakeOptionAction(IScreenFactory::kCntListOptions, menu, m_owner), false,
                  false);
    menu->AddItem(u"Уведомления...", SkinImage(kNotifyImage),
                  screens.MakeOptionAction(IScreenFactory::kNotifyOptions, menu, m_owner), false,
                  false);
    AddBackItem(menu);
}

// --- the new-contact button -------------------------------------------------

int CActionAddContact::Execute(CWidget*) {
    const auto& sessions = CAccounts::GetInstance()->sessions;
    if (sessions.size() > 1) {
        return m_choice.Execute(nullptr);
    }
    if (sessions.size() == 1) {
        CActionShowAddCnt show(m_owner, nullptr, sessions.begin()->first);
        return show.Execute(nullptr);
    }
    return 0;
}
