/*
 * Builds the manager screen and keeps its page selector in step with the account list. Rebuild
 * fills the selector and a vector of ids side by side, and the index of the shown page then finds
 * the id that editing and deleting work on. The command buttons carry small actions that call back
 * into the screen, and deleting goes through a question before it reaches DeleteSelected. Create
 * has to make the delete and edit buttons before its call of Rebuild, which switches them on or
 * off without checking the pointers.
 */
#include "screens/CAccountsListDlg.h"

#include "app/CAskDlg.h"
#include "imcore/IIm.h"
#include "imcore/storage/CAccounts.h"
#include "screens/CAccountsDlg.h"
#include "screens/CSplashPromtAccountDlg.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

enum ManagerImage : int {
    kBackArrow = 22,
    kBackArrowPressed = 23,
    kForwardArrow = 24,
    kForwardArrowPressed = 25,
    kCloseButton = 44,
    kCloseButtonPressed = 45,
};

constexpr uint32_t kCommandTextColour = 0xFFFFFFFF;

}  // namespace

// The first-run flag is only stored here: acting on it takes a parent, which is looked up in
// Create and OpenFirstRun.
CAccountsListDlg::CAccountsListDlg(bool firstRun) : m_firstRun(firstRun) {
    SetBackgroundMode(2);
    SetBackgroundColor(0xFFFFFFFF);
    SetClickable(true);
}

CAccountsListDlg::~CAccountsListDlg() = default;

int CAccountsListDlg::Create() {
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    SetCornerRadius(4);
    const int s = GetScale();
    const int width = GetWidth();

    auto* band = new CWidget;
    band->SetWidth(width);
    band->SetHeight(27 * s);
    band->SetCornerRadius(2);
    band->SetBorderStyle(0);
    band->SetBackgroundMode(2);
    band->SetBackgroundColor(SchemeColour(this, 1));
    AddChild(band);

    auto* title = new CLableWidget;
    title->SetText(kTitle, SchemeColour(this, 2), nullptr);
    title->SetY(5 * s);
    title->SetWidth(width);
    title->m_alignment = 1;
    AddChild(title);

    auto* close = new CButton;
    close->SetWidth(100 * s);
    close->SetHeight(25 * s);
    close->SetX((width - 100 * s) / 2);
    close->SetY(GetHeight() - 40 * s);
    close->SetBackgroundMode(0);
    close->SetBorderStyle(0);
    SetSkinImages(close, kCloseButton, kCloseButtonPressed);
    close->m_actions.push_back(new CActionClose(this, GetParent(), nullptr, true));
    AddChild(close);

    // Two columns with margins and a gap of 10 units: at width 240 and scale 1 a button is 240 / 2
    // - 15 = 105 wide, so the left one spans 10 to 115 and the right one 125 to 230.
    const int left = 10 * s;
    const int right = width / 2 + 5 * s;
    AddCommandButton(u"Новый Велотак..", left, 90 * s,
                     new CActionNewAccountListDlg(this, kNewOvtpAccount));
    AddCommandButton(u"Новый ICQ...", right, 90 * s,
                     new CActionNewAccountListDlg(this, kNewIcqAccount));
    m_deleteButton =
        AddCommandButton(u"Удалить", right, 130 * s, new CActionDeleteAccountDlg(this));
    m_editButton = AddCommandButton(u"Изменить...", left, 130 * s, new CActionEditAccountDlg(this));

    Rebuild();
    if (m_firstRun) {
        OpenFirstRun();
    }
    return CWidget::Create();
}

// Takes the button's width from the screen's own, so Create sets that width first.
CButton* CAccountsListDlg::AddCommandButton(const char16_t* caption, int x, int y,
                                            IAction* action) {
    const int s = GetScale();
    auto* button = new CButton;
    button->SetX(x);
    button->SetY(y);
    button->SetWidth(GetWidth() / 2 - 15 * s);
    button->SetHeight(25 * s);
    button->m_textAlignment = kAlignCenter;
    button->m_actions.push_back(action);
    AddChild(button);
    button->SetText(caption, kCommandTextColour, nullptr);
    return button;
}

void CAccountsListDlg::OpenFirstRun() {
    HidePhis();
    CAccountsDlg* screen = NewAccount(kNewOvtpAccount);
    screen->HidePhis();
    CWidget* parent = GetParent();
    if (parent == nullptr) {
        return;
    }
    // The splash becomes a child of the parent, beside the manager and not inside it, because the
    // manager has just been hidden.
    auto* splash = new CSplashPromtAccountDlg;
    parent->AddChild(splash);
    if (CButton* next = splash->GetContinueButton()) {
        next->m_actions.push_back(new CActionShowPhis(screen, true));
    }
}

// The id is passed on unchanged: kNewIcqAccount is -2, and -1 - (-2) gives protocol index 1.
CAccountsDlg* CAccountsListDlg::NewAccount(int id) {
    auto* screen = new CAccountsDlg(id);
    AddChild(screen);
    return screen;
}

// No id is fixed here: DeleteSelected looks up the shown page when the yes action runs.
void CAccountsListDlg::AskDelete() {
    const YesNoBox ask =
        AskYesNo(this, kTitle, u"Вы действительно хотите\nудалить учетную запись?");
    ask.yes->m_actions.push_back(new CActionEndDeleteAccountDlg(this));
    ask.yes->m_actions.push_back(new CActionClose(ask.box));
}

int CAccountsListDlg::SelectedId() const {
    if (m_accountIds.empty() || m_selector == nullptr) {
        return -1;
    }
    const int index = m_selector->m_currentIndex;
    const bool valid = index >= 0 && static_cast<size_t>(index) < m_accountIds.size();
    return valid ? m_accountIds[static_cast<size_t>(index)] : -1;
}

void CAccountsListDlg::EditSelected() {
    const int id = SelectedId();
    // SelectedId answers -1 for no selection, which is also kNewOvtpAccount: without this check,
    // editing would open the form of a new account.
    if (id < 0) {
        return;
    }
    AddChild(new CAccountsDlg(id));
}

void CAccountsListDlg::DeleteSelected() {
    const int id = SelectedId();
    if (id < 0) {
        return;
    }
    CAccounts::GetInstance()->RemoveAccount(id);
    Rebuild();
}

// Replaces the selector, so a pointer taken from GetSelector earlier must be fetched again. The
// page shown before is not remembered: the first one is selected.
void CAccountsListDlg::Rebuild() {
    m_accountIds.clear();
    if (m_selector != nullptr) {
        m_selector->Close();
        m_selector = nullptr;
    }
    const int s = GetScale();
    CWidget* parent = GetParent();
    m_selector = new CTabSelectBox;
    m_selector->m_wrap = true;
    m_selector->SetX(10 * s);
    m_selector->SetY(40 * s);
    m_selector->SetWidth((parent != nullptr ? parent->GetWidth() : GetWidth()) - 20 * s);
    m_selector->SetHeight(50 * s);
    AddChild(m_selector);
    m_selector->m_caption->SetText(u"Учетные записи", SchemeColour(this, 3), nullptr);
    SetSkinImages(m_selector->m_backButton, kBackArrow, kBackArrowPressed);
    SetSkinImages(m_selector->m_forwardButton, kForwardArrow, kForwardArrowPressed);
    for (const auto& [id, session] : CAccounts::GetInstance()->sessions) {
        auto* page = new CLableWidget;
        page->SetText(ZENTO_CString(session->GetLogin()), SchemeColour(this, 4), nullptr);
        page->m_alignment = 5;
        m_selector->AddPage(page);
        // Added in the same pass as its page, so both share an index: with ids 3 and 7, showing
        // page 1 selects account 7.
        m_accountIds.push_back(id);
    }
    if (!m_accountIds.empty()) {
        m_selector->Select(0);
    }
    const bool none = m_accountIds.empty();
    m_deleteButton->SetDisabled(none);
    m_editButton->SetDisabled(none);
    Invalidate(nullptr);
}

// This action and the three below hold a plain pointer, so the manager must outlive them. They
// return 0 even when nothing was selected.
int CActionNewAccountListDlg::Execute(CWidget*) {
    m_manager->NewAccount(m_id);
    return 0;
}

int CActionDeleteAccountDlg::Execute(CWidget*) {
    m_manager->AskDelete();
    return 0;
}

int CActionEditAccountDlg::Execute(CWidget*) {
    m_manager->EditSelected();
    return 0;
}

int CActionEndDeleteAccountDlg::Execute(CWidget*) {
    m_manager->DeleteSelected();
    return 0;
}
