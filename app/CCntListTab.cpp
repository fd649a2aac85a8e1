#include "app/CCntListTab.h"

#include "app/MainMenus.h"
#include "app/MenuActions.h"
#include "imcore/IIm.h"
#include "imcore/storage/CAccounts.h"
#include "ui/CTextFont.h"
#include "ui/ScreenInfo.h"

namespace {

bool AnySessionConnected(CAccounts& accounts) {
    for (auto& [id, session] : accounts.sessions) {
        if (session != nullptr && session->IsConnected()) {
            return true;
        }
    }
    return false;
}

}  // namespace

int CCntListTab::Create() {
    MakeMenuBar();
    MakeSignInButton();
    const int result = CWidget::Create();
    ApplyColorScheme(GetColorScheme());
    return result;
}

void CCntListTab::MakeMenuBar() {
    const int s = GetScale();
    // The page is as large as the window, which is as large as the screen.
    const int w = GetWidth();
    const int h = GetHeight();
    m_menuBar = new CMenuBar;
    if (w + 10 * s < h) {
        m_menuBar->SetWidth(w);
        m_menuBar->SetHeight(25 * s);
        m_menuBar->SetY(h - 25 * s);
    } else {
        m_menuBar->SetWidth(100 * s);
        m_menuBar->SetHeight(50 * s);
        m_menuBar->SetX(w - 100 * s);
        m_menuBar->m_vertical = true;
    }
    AddChild(m_menuBar);
    CWidget* host = GetParent();
    m_menuBar->AddItem(u"Меню", nullptr, new CShowMainMenu(host), false, false);
    m_newContact =
        m_menuBar->AddItem(u"Новый контакт", nullptr, new CActionAddContact(host), false, false);
}

void CCntListTab::MakeSignInButton() {
    const int s = GetScale();
    m_signIn = new CButton;
    m_signIn->SetHeight(30 * s);
    m_signIn->SetWidth(150 * s);
    m_signIn->SetX((GetWidth() - m_signIn->GetWidth()) / 2);
    m_signIn->SetY((GetHeight() - m_signIn->GetHeight()) / 2);
    m_signIn->m_actions.push_back(new CActionShowAcountManager(GetParent(), nullptr));
    m_signIn->SetText(u"Выполнить вход", kSignInTextColour, nullptr);
    AddChild(m_signIn);
}

void CCntListTab::Draw(CMemDC& dc) {
    CAccounts* accounts = CAccounts::GetInstance();
    const bool none = accounts->sessions.empty();
    const bool connected = AnySessionConnected(*accounts);
    if (m_signIn != nullptr) {
        m_signIn->SetVisible(none);
    }
    if (m_newContact != nullptr) {
        m_newContact->SetDisabled(!connected);
    }
    m_showsHint = !none && !connected;
    if (m_showsHint) {
        CTextBmp hint;
        if (hint.RenderText(u"Не подключен", kHintColour, nullptr, 0xFFFFFFFF) == 0) {
            dc.DrawBitmap(hint, GetWidth() / 3, GetHeight() / 3);
        }
    }
    CWidget::Draw(dc);
}
