#include "screens/ChatStandIns.h"

#include "app/MainWinStandIns.h"
#include "imcore/CContact.h"
#include "imcore/IIm.h"
#include "imcore/IHistoryStorage.h"
#include "screens/CMessageDlg.h"
#include "ui/CTextFont.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"

namespace {

constexpr int kRowHeight = 50;  // times the scale

const ColorSchemeRecord& SchemeOf(const CWidget& widget) {
    const ColorSchemeRecord* scheme = widget.GetColorScheme();
    return scheme != nullptr ? *scheme : BlueColorScheme();
}

void DrawText(CMemDC& dc, const std::u16string& text, uint32_t colour, int x, int y) {
    CTextBmp rendered;
    if (text.empty() ||
        rendered.RenderText(ZENTO_CString(text.c_str()), colour, nullptr, 0xFFFFFFFF) != 0) {
        return;
    }
    dc.DrawBitmap(rendered, x, y);
}

// A side screen in the common frame: its title and a button that closes it.
CWidget* MakeSideScreen(const char16_t* title, CContact* contact) {
    int accountId = 0;
    std::u16string uid;
    if (contact != nullptr) {
        ZENTO_CAutoCriticalSection guard(&contact->lock);
        accountId = contact->owner != nullptr ? contact->owner->GetAccountId() : 0;
        uid = contact->uid;
    }
    return new CScreenStandIn(title, accountId, uid);
}

// Opens a picker stand-in over the chat.
class CShowPickerStandIn : public IAction {
public:
    CShowPickerStandIn(CMessageDlg* chat, const char16_t* title) : m_chat(chat), m_title(title) {}
    int Execute(CWidget*) override {
        m_chat->HidePhis();
        m_chat->AddChild(MakeSideScreen(m_title, m_chat->GetContact()));
        return 0;
    }
    int IsDeferred() override { return 1; }

private:
    CMessageDlg* m_chat;
    const char16_t* m_title;
};

// Puts a side screen in the menu's place inside the chat.
class CReplaceMenuStandIn : public IAction {
public:
    CReplaceMenuStandIn(CMessageDlg* chat, CMenuBar* menu, const char16_t* title)
        : m_chat(chat), m_menu(menu), m_title(title) {}
    int Execute(CWidget*) override {
        CWidget* screen = MakeSideScreen(m_title, m_chat->GetContact());
        CMenuBar* menu = m_menu.Get();
        if (menu == nullptr) {
            m_chat->AddChild(screen);
            return 0;
        }
        menu->ReplaceWith(screen, m_chat, true, false);
        return 0;
    }
    int IsDeferred() override { return 1; }

private:
    CMessageDlg* m_chat;
    CWidgetRef<CMenuBar> m_menu;
    const char16_t* m_title;
};

class CDeleteHistoryStandIn : public IAction {
public:
    CDeleteHistoryStandIn(CMenuBar* menu, CMessageDlg* chat, int accountId, std::u16string uid)
        : m_menu(menu), m_chat(chat), m_accountId(accountId), m_uid(std::move(uid)) {}
    int Execute(CWidget*) override {
        if (IHistoryStorage* store = GetHistoryStorage()) {
            store->DeleteMessages(m_accountId, m_uid);
        }
        m_chat->ShowPhis();
        if (CMenuBar* menu = m_menu.Get()) {
            menu->Close();
        }
        return 0;
    }
    int IsDeferred() override { return 1; }

private:
    CWidgetRef<CMenuBar> m_menu;
    CMessageDlg* m_chat;
    int m_accountId;
    std::u16string m_uid;
};

class CLoadAvatarStandIn : public IAction {
public:
    CLoadAvatarStandIn(CMenuBar* menu, CMessageDlg* chat) : m_menu(menu), m_chat(chat) {}
    int Execute(CWidget*) override {
        m_chat->RequestAvatar();
        m_chat->ShowPhis();
        if (CMenuBar* menu = m_menu.Get()) {
            menu->Close();
        }
        return 0;
    }
    int IsDeferred() override { return 1; }

private:
    CWidgetRef<CMenuBar> m_menu;
    CMessageDlg* m_chat;
};

}  // namespace

// --- the contact row -----------------------------------------------------------

CContactRowStandIn::CContactRowStandIn(CContact* contact) : m_contact(contact) {
    SetHeight(kRowHeight * GetScale());
    SetBackgroundMode(0);
    SetClickable(true);
}

CContactRowStandIn::~CContactRowStandIn() {
    for (IAction* action : m_actions) {
        delete action;
    }
}

void CContactRowStandIn::Draw(CMemDC& dc) {
    const ColorSchemeRecord& scheme = SchemeOf(*this);
    const int s = GetScale();
    dc.FillRoundRect(0, 0, GetWidth(), GetHeight(), scheme.colors[1], 0, 0);
    if (m_contact == nullptr) {
        return;
    }
    std::u16string name;
    std::u16string status;
    {
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        name = m_contact->nickname.empty() ? m_contact->uid : m_contact->nickname;
        status = std::u16string(GetStatusTitle(m_contact->statusId));
        if (!m_contact->unread.empty()) {
            name += u" *";
        }
    }
    const int line = GetDefaultFont().textHeight;
    DrawText(dc, name, scheme.colors[2], 8 * s, GetHeight() / 2 - line - s);
    DrawText(dc, status, scheme.colors[3], 8 * s, GetHeight() / 2 + s);
}

CWidget* CContactRowStandIn::OnMouse(int kind, int, int) {
    if (kind == kMouseUp) {
        RunActions(m_actions);
    }
    return this;
}

CWidget* MakeContactRow(CContact* contact, bool, IAction* action) {
    auto* row = new CContactRowStandIn(contact);
    if (action != nullptr) {
        row->m_actions.push_back(action);
    }
    return row;
}

// --- the menu-opening actions ----------------------------------------------------

int CShowPopupMenuStandIn::Execute(CWidget*) {
    if (m_owner == nullptr) {
        return 0;
    }
    CMenuBar* shown = m_menu.Get();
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

int CShowMenuStandIn::Execute(CWidget*) {
    if (m_owner == nullptr) {
        return 0;
    }
    auto* menu = new CMenuBar;
    menu->m_vertical = true;
    menu->SetY(0);
    menu->SetWidth(m_owner->GetWidth());
    menu->SetHeight(m_owner->GetHeight());
    menu->SetGradient(128);
    FillMenu(menu);
    CMenuBar* parent = menu->GetParentMenu();
    if (parent != nullptr) {
        parent->ReplaceWith(menu, m_owner, false, false);
        return 0;
    }
    m_owner->AddChild(menu);
    m_owner->Invalidate(nullptr);
    return 0;
}

// --- the side screens --------------------------------------------------------------

IAction* MakeShowTemplateAction(CMessageDlg* chat) {
    return new CShowPickerStandIn(chat, u"Шаблоны");
}

IAction* MakeShowSmileAction(CMessageDlg* chat) {
    return new CShowPickerStandIn(chat, u"Смайлики");
}

CWidget* MakeHistoryArchive(CContact* contact) {
    return MakeSideScreen(u"Архив сообщений", contact);
}

CWidget* MakeUserInfoScreen(CContact* contact) {
    return MakeSideScreen(u"Анкета", contact);
}

IAction* MakeEditPhoneAction(CMessageDlg* chat, CMenuBar* menu, CContact*) {
    return new CReplaceMenuStandIn(chat, menu, u"Телефоны");
}

IAction* MakeDeleteHistoryAction(CMenuBar* menu, CMessageDlg* chat, int accountId,
                                 std::u16string uid) {
    return new CDeleteHistoryStandIn(menu, chat, accountId, std::move(uid));
}

IAction* MakeLoadAvatarAction(CMenuBar* menu, CMessageDlg* chat) {
    return new CLoadAvatarStandIn(menu, chat);
}
