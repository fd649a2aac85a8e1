/*
 * Draws the contacts page and brings its controls in line with the accounts at each paint. Create
 * makes the menu bar and the sign-in button; Draw then looks at the sessions, shows or hides the
 * button, enables the new contact item and decides on the hint. PlaceHint finds the hint a spot
 * clear of the contact rows. The page needs its size and its parent before Create, since the
 * layout is computed from the one and the actions are given the other.
 */
#include "app/CCntListTab.h"

#include "app/CCntListWidget.h"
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

// Looks at direct children only and takes the first list; null means the page has none.
const CCntListWidget* ListOn(const CWidget& page) {
    for (const CWidget* child : page.GetChildren()) {
        if (const auto* list = dynamic_cast<const CCntListWidget*>(child)) {
            return list;
        }
    }
    return nullptr;
}

// The edges are inclusive: 0 to 9 and 10 to 19 do not meet, 0 to 10 and 10 to 19 do.
bool Overlap(const WidgetRect& a, const WidgetRect& b) {
    return a.left <= b.right && b.left <= a.right && a.top <= b.bottom && b.top <= a.bottom;
}

}  // namespace

int CCntListTab::Create() {
    MakeMenuBar();
    MakeSignInButton();
    const int result = CWidget::Create();
    // Applied once the bar and the button are children of the page.
    ApplyColorScheme(GetColorScheme());
    return result;
}

void CCntListTab::MakeMenuBar() {
    const int s = GetScale();
    // The page is as large as the window, which is as large as the screen.
    const int w = GetWidth();
    const int h = GetHeight();
    m_menuBar = new CMenuBar;
    // At scale 1 a 240 by 320 page gets a strip across the bottom at y 295. A 320 by 240 page, or
    // one nearly square, gets a block of 100 by 50 at the right edge with its items stacked.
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
    // Width and height are set before this, as centring needs them: on a width of 240 at scale 1
    // the button starts at 45.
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
    // The states are set before CWidget::Draw at the end, so that this same paint shows them.
    if (m_signIn != nullptr) {
        m_signIn->SetVisible(none);
    }
    if (m_newContact != nullptr) {
        m_newContact->SetDisabled(!connected);
    }
    m_showsHint = false;
    // Without any account the sign-in button stands in the middle instead, so the hint needs an
    // account and no connection.
    if (!none && !connected) {
        CTextBmp hint;
        int y = 0;
        // The text is rendered first because PlaceHint needs its real size; a failed rendering
        // leaves the hint out.
        if (hint.RenderText(u"Не подключен", kHintColour, nullptr, 0xFFFFFFFF) == 0 &&
            PlaceHint(hint.GetWidth(), hint.GetHeight(), y)) {
            dc.DrawBitmap(hint, GetWidth() / 3, y);
            m_showsHint = true;
        }
    }
    CWidget::Draw(dc);
}

bool CCntListTab::PlaceHint(int width, int height, int& y) const {
    const int x = GetWidth() / 3;
    y = GetHeight() / 3;
    const CCntListWidget* list = ListOn(*this);
    if (list == nullptr) {
        return true;
    }
    WidgetRect rows = list->GetShownRowsRect();
    // A bottom above the top means that no row is shown.
    if (rows.bottom < rows.top) {
        return true;
    }
    // The list's rows, as the page places them.
    const int dx = GetAbsX();
    const int dy = GetAbsY();
    // The list reports its rows in absolute coordinates, while the hint is placed relative to the
    // page.
    rows = WidgetRect{rows.left - dx, rows.top - dy, rows.right - dx, rows.bottom - dy};
    // The -1 turns a size into an inclusive edge: a hint 60 wide at x 80 ends at 139.
    if (!Overlap(rows, WidgetRect{x, y, x + width - 1, y + height - 1})) {
        return true;
    }
    // Rows ending at 149 put the hint at 149 + 1 + 10 = 160 at scale 1.
    y = rows.bottom + 1 + kHintGap * GetScale();
    const int listBottom = list->GetAbsY() - dy + list->GetHeight();
    // Both sides are one past the last pixel, so an exact fit passes. On false y has been changed
    // all the same and is not to be used.
    return y + height <= listBottom;
}
