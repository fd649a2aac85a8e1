/*
 * Shows the form for one account, fills it from what is known and stores what was typed. The
 * account id picks the path: 0 or more edits that account, while a negative id makes a new one and
 * carries its protocol. The buttons work through lists of actions that call Save and then read the
 * result it left in the screen. For a new account the save comes first, and a question box then
 * offers to connect, to add another or to finish.
 */
#include "screens/CAccountsDlg.h"

#include <vector>

#include "app/CAskDlg.h"
#include "imcore/IIm.h"
#include "imcore/ImRecords.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CAppDatabase.h"
#include "imcore/storage/CHistoryStorage.h"
#include "ui/CImageWidget.h"
#include "ui/CKeyboardLayout.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CScrollableWidget.h"
#include "ui/CShowWidgetButton.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

enum AccountImage : int {
    kBackArrow = 22,
    kBackArrowPressed = 23,
    kForwardArrow = 24,
    kForwardArrowPressed = 25,
    kKeyboardToggle = 26,
    kCancelButton = 42,
    kCancelButtonPressed = 43,
    kSaveButton = 44,
    kSaveButtonPressed = 45,
    kCheckBoxOff = 48,
    kCheckBoxOn = 49,
    kSeparator = 63,
};

void Place(CWidget* widget, int x, int y, int width, int height) {
    widget->SetX(x);
    widget->SetY(y);
    widget->SetWidth(width);
    widget->SetHeight(height);
}

std::u16string TextOf(CRtfEdit* edit) {
    return edit != nullptr ? edit->GetText().ToStdString() : std::u16string();
}

// The result points into the given vector, so it is good only while the caller keeps that vector
// unchanged; null means the id is not there.
const LoginRecord* FindLogin(const std::vector<LoginRecord>& logins, int id) {
    for (const LoginRecord& login : logins) {
        if (login.id == id) {
            return &login;
        }
    }
    return nullptr;
}

// The position found here also serves as the selector's page number, because BuildFields adds one
// page per domain in array order. The comparison is exact, so a domain in other letter case gives
// -1.
int DomainIndex(const std::u16string& domain) {
    for (size_t i = 0; i < CAccountsDlg::kMailDomains.size(); ++i) {
        if (domain == CAccountsDlg::kMailDomains[i]) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

}  // namespace

// The order matters: it is the page order of the selector, and the first entry is the one selected
// at the start and the fallback in TypedLogin.
const std::array<const char16_t*, 4> CAccountsDlg::kMailDomains = {u"velotak.ru", u"velotak.com",
                                                                   u"velotak.net", u"velotak.org"};

CAccountsDlg::CAccountsDlg(int accountId)
    : m_accountId(accountId), m_font(std::make_unique<CTextFont>()) {
    SetBackgroundMode(2);
    SetClickable(true);
    m_font->face = u"Courier New";
    m_font->height = 14 * GetScale();
    m_font->Create();
}

CAccountsDlg::~CAccountsDlg() = default;

// The screen takes its size from its parent, and the layout is computed from that size, so the
// parent has to be set before this call.
int CAccountsDlg::Create() {
    SetBackgroundColor(SchemeColour(this, 5));
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    SetCornerRadius(4);
    int protocol = 0;
    if (m_accountId < 0) {
        // Id -1 means a new account of protocol 0, id -2 one of protocol 1. An existing account
        // asks its session instead, and without a session the protocol stays 0.
        protocol = -1 - m_accountId;
    } else if (IIm* session = CAccounts::GetInstance()->FindSession(m_accountId)) {
        protocol = session->GetProtocolType();
    }
    m_ownProtocol = protocol == 0;
    const int s = GetScale();

    auto* band = new CWidget;
    Place(band, 0, 0, GetWidth(), 27 * s);
    band->SetCornerRadius(2);
    band->SetBorderStyle(0);
    band->SetBackgroundMode(2);
    band->SetBackgroundColor(SchemeColour(this, 1));
    AddChild(band);

    auto* title = new CLableWidget;
    title->SetText(m_ownProtocol ? u"Учетная запись Велотак" : u"Учетная запись ICQ",
                   SchemeColour(this, 2), nullptr);
    title->SetY(5 * s);
    title->SetWidth(GetWidth());
    title->m_alignment = 1;
    AddChild(title);

    // The view starts 30 units down and is 65 shorter than the screen, so it ends 35 above the
    // bottom edge, 5 above the row of buttons.
    const int viewHeight = GetHeight() - 65 * s;
    auto* view = new CScrollableWidget(GetWidth(), viewHeight, s);
    Place(view, 0, 30 * s, GetWidth(), viewHeight);
    AddChild(view);
    view->SetContentWidth(view->GetWidth());
    BuildFields(view);
    AddButtons();
    // The auto-connect box is the lowest field, so its bottom edge sets the scroll range: 190 + 20
    // = 210 units times the scale. It exists only after BuildFields, and a field added below it
    // would need this line changed.
    view->SetContentHeight(m_autoConnect->GetY() + m_autoConnect->GetHeight());
    if (m_accountId >= 0) {
        FillFromAccount();
    }
    return CWidget::Create();
}

// Heights and offsets are unscaled units multiplied by the scale, counted from the top of the
// scrolling view rather than of the screen.
void CAccountsDlg::BuildFields(CWidget* view) {
    const int s = GetScale();
    const int x = 10 * s;
    const int width = GetWidth() - 20 * s;
    auto addLabel = [&](const char16_t* text, int y) {
        auto* label = new CLableWidget;
        label->SetText(text, SchemeColour(this, 3), nullptr);
        label->SetY(y);
        label->SetWidth(GetWidth());
        label->m_alignment = 1;
        view->AddChild(label);
    };
    auto addEdit = [&](int y) {
        auto* edit = new CRtfEdit;
        Place(edit, x, y, width, 22 * s);
        edit->SetSingleLine(true);
        // The edits are handed the screen's font as a raw pointer; the screen keeps the ownership.
        edit->SetFont(m_font.get());
        view->AddChild(edit);
        return edit;
    };
    auto addSeparator = [&](int y) {
        auto* line = new CImageWidget;
        line->m_image = SkinImage(kSeparator);
        line->SetX(x);
        line->SetY(y);
        line->SetClickable(false);
        view->AddChild(line);
    };
    auto addBox = [&](const char16_t* text, int y, bool checked) {
        auto* box = new CCheckBoxWidget;
        Place(box, x, y, width, 20 * s);
        SetSkinImages(box, kCheckBoxOff, kCheckBoxOn);
        box->SetFocusable(false);
        view->AddChild(box);
        box->SetText(text, SchemeColour(this, 4), nullptr);
        box->SetChecked(checked);
        return box;
    };

    addLabel(u"Логин", 4 * s);
    m_login = addEdit(20 * s);
    m_login->SetPaintsAlone(true);
    // Only protocol 0 gets the domain selector, so code that uses m_domain checks m_ownProtocol
    // first.
    if (m_ownProtocol) {
        m_domain = new CTabSelectBox;
        Place(m_domain, x, 42 * s, width, 40 * s);
        view->AddChild(m_domain);
        m_domain->m_caption->SetText(u"Домен", SchemeColour(this, 3), nullptr);
        SetSkinImages(m_domain->m_backButton, kBackArrow, kBackArrowPressed);
        SetSkinImages(m_domain->m_forwardButton, kForwardArrow, kForwardArrowPressed);
        for (const char16_t* domain : kMailDomains) {
            auto* page = new CLableWidget;
            page->SetText(domain, SchemeColour(this, 4), nullptr);
            page->m_alignment = 5;
            m_domain->AddPage(page);
        }
        m_domain->Select(0);
    }
    addSeparator(80 * s);
    addLabel(u"Пароль", 89 * s);
    m_password = addEdit(105 * s);
    m_password->SetPasswordChar(u'*');
    addSeparator(130 * s);
    m_savePassword = addBox(u"Сохранить пароль", 140 * s, true);
    m_showPassword = addBox(u"Показать пароль", 165 * s, false);
    // The action receives the box as its sender and reads the tick from it; the edit it works on
    // is given here.
    m_showPassword->m_actions.push_back(new CActionSetShowPasAccountDlg(m_password));
    m_autoConnect = addBox(u"Подключатсья при запуске", 190 * s, true);
    m_login->SetFocus();
}

void CAccountsDlg::AddButtons() {
    const int s = GetScale();
    const int bottom = GetHeight() - 5 * s - 25 * s;
    CWidget* parent = GetParent();

    auto* save = new CButton;
    Place(save, 5 * s, bottom, 100 * s, 25 * s);
    save->SetBackgroundMode(0);
    save->SetBorderStyle(0);
    SetSkinImages(save, kSaveButton, kSaveButtonPressed);
    if (m_accountId < 0) {
        save->m_actions.push_back(new CActionReadyAccountDlg(this));
    } else {
        // The order of these two is needed: the save sets the flag that the second action reads to
        // decide whether the screen may close. A failed store thus leaves the form open with the
        // typed text.
        save->m_actions.push_back(new CActionSaveChangeAccountDlg(this, true));
        save->m_actions.push_back(
            new CActionIfAccountSaved(this, new CActionClose(this, parent, nullptr, true)));
    }
    AddChild(save);

    auto* cancel = new CButton;
    Place(cancel, GetWidth() - 5 * s - 100 * s, bottom, 100 * s, 25 * s);
    cancel->SetBackgroundMode(0);
    cancel->SetBorderStyle(0);
    SetSkinImages(cancel, kCancelButton, kCancelButtonPressed);
    cancel->m_actions.push_back(new CActionClose(this, parent, nullptr, true));
    AddChild(cancel);

    // Starts hidden and covers the lower part of the fields when shown, ending where the view
    // ends, so the buttons stay reachable. Neither it nor its toggle takes the focus, which leaves
    // the focus with the edit being typed into.
    m_keyboard = new CKeyboardWidget;
    Place(m_keyboard, 5 * s, GetHeight() - 10 * s - 25 * s - 100 * s, 230 * s, 100 * s);
    m_keyboard->SetVisible(false);
    m_keyboard->SetFocusable(false);
    AddChild(m_keyboard);
    m_keyboard->SetLayout(new CKeyLayoutLatin);

    auto* toggle = new CShowWidgetButton;
    Place(toggle, (GetWidth() - 40 * s) / 2, GetHeight() - 25 * s, 40 * s, 25 * s);
    toggle->SetBackgroundMode(0);
    toggle->SetBorderStyle(0);
    toggle->m_imageAlignment = kAlignCenter;
    CBmp* image = SkinImage(kKeyboardToggle);
    // One image serves all three states, so the toggle looks the same pressed or not.
    toggle->m_normalImage = image;
    toggle->m_pressedImage = image;
    toggle->m_currentImage = image;
    toggle->m_target = m_keyboard;
    toggle->SetFocusable(false);
    AddChild(toggle);
}

// Login and password come from the running session, the three ticks from the stored record. If
// either source is missing, the form keeps the defaults set by BuildFields.
void CAccountsDlg::FillFromAccount() {
    const std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
    const LoginRecord* stored = FindLogin(logins, m_accountId);
    IIm* session = CAccounts::GetInstance()->FindSession(m_accountId);
    if (stored == nullptr || session == nullptr) {
        return;
    }
    std::u16string login = session->GetLogin();
    const size_t at = login.find(u'@');
    if (m_ownProtocol && at != std::u16string::npos) {
        // A domain the selector does not offer stays in the login, so that a
        // save keeps it.
        const int index = DomainIndex(login.substr(at + 1));
        if (index >= 0) {
            m_domain->Select(index);
            login.resize(at);
        }
    }
    m_login->SetText(ZENTO_CString(login));
    // A password that is not marked as saved is left out, so its field stays empty.
    if (stored->fSavePassword) {
        m_password->SetText(ZENTO_CString(session->GetPassword()));
    }
    m_password->SetPasswordChar(stored->fShowPassword ? 0 : u'*');
    m_savePassword->SetChecked(stored->fSavePassword);
    m_autoConnect->SetChecked(stored->fAutoConnect);
    m_showPassword->SetChecked(stored->fShowPassword);
    // Run directly with the box as sender, so that the mask follows the restored tick by the same
    // code as a click.
    CActionSetShowPasAccountDlg(m_password).Execute(m_showPassword);
}

std::u16string CAccountsDlg::TypedLogin() {
    std::u16string login = TextOf(m_login);
    if (m_ownProtocol && m_domain != nullptr && !login.empty() &&
        login.find(u'@') == std::u16string::npos) {
        const int index = m_domain->m_currentIndex;
        // An index outside the list falls back to the first domain, which keeps the array access
        // in range.
        const bool known = index >= 0 && static_cast<size_t>(index) < kMailDomains.size();
        login += u"@";
        login += kMailDomains[known ? static_cast<size_t>(index) : 0];
    }
    return login;
}

// A login is always required, but an empty password is refused only when it is to be saved.
bool CAccountsDlg::IsValid() {
    if (TextOf(m_login).empty()) {
        return false;
    }
    return !(m_savePassword->IsChecked() && TextOf(m_password).empty());
}

// The return value is 0 on every path; callers learn the outcome from LastSaveStored and the new
// id from GetSavedAccountId.
int CAccountsDlg::Save(bool connectNow) {
    // The flag turns false only when the store itself fails. Input refused by IsValid leaves it
    // true, so a caller that must tell the two apart checks IsValid first, as
    // CActionReadyAccountDlg does.
    m_lastSaveStored = true;
    if (!IsValid()) {
        return 0;
    }
    LoginRecord record;
    if (m_accountId >= 0) {
        const std::vector<LoginRecord> logins = CHistoryStorage::GetInstance()->GetLogins();
        if (const LoginRecord* stored = FindLogin(logins, m_accountId)) {
            // Starting from the stored record keeps the values this form does not show; a blank
            // record would overwrite them on update.
            record = *stored;
        }
    }
    record.login = TypedLogin();
    record.password = TextOf(m_password);
    record.fAutoConnect = m_autoConnect->IsChecked();
    record.fShowPassword = m_showPassword->IsChecked();
    record.fSavePassword = m_savePassword->IsChecked();
    CAccounts* accounts = CAccounts::GetInstance();
    if (m_accountId < 0) {
        record.protocol = -1 - m_accountId;
        m_lastSaveStored = accounts->AddAccount(record, connectNow ? 1 : 0);
        // The id is read from the record after the call, as a new account has none before it. On
        // failure -1 stays behind, which CActionConnectSavedAccount takes as nothing to connect.
        m_savedAccountId = m_lastSaveStored ? record.id : -1;
    } else {
        record.id = m_accountId;
        m_lastSaveStored = accounts->UpdateAccount(record);
    }
    if (!m_lastSaveStored) {
        TellNotSaved();
    }
    return 0;
}

void CAccountsDlg::TellNotSaved() {
    // The final question hid the manager and this screen's native windows.
    if (CWidget* manager = GetParent()) {
        manager->SetVisible(true);
    }
    ShowPhis();
    ShowNotice(this, u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ", u"Не удалось сохранить\nучетную запись",
               u"Проверьте место на диске.");
}

// Runs the wrapped action unless the screen is still there and its last store failed. With the
// screen gone there is no typed text left to keep, so the action goes ahead.
int CActionIfAccountSaved::Execute(CWidget* sender) {
    CAccountsDlg* screen = m_screen.Get();
    if (screen == nullptr || screen->LastSaveStored()) {
        m_action->Execute(sender);
    }
    return 0;
}

// Empties the two text fields only; the ticks and the chosen domain stay. The null tests allow a
// call before the fields are built.
void CAccountsDlg::Clear() {
    if (m_login != nullptr) {
        m_login->Clear();
    }
    if (m_password != nullptr) {
        m_password->Clear();
    }
}

// Does nothing for a sender that is not a check box. A password character of 0 shows the text as
// typed.
int CActionSetShowPasAccountDlg::Execute(CWidget* sender) {
    auto* box = dynamic_cast<CCheckBoxWidget*>(sender);
    if (box == nullptr || m_edit == nullptr) {
        return 0;
    }
    m_edit->SetPasswordChar(box->IsChecked() ? 0 : u'*');
    return 0;
}

int CActionReadyAccountDlg::Execute(CWidget*) {
    CWidget* manager = m_screen->GetParent();
    if (!m_screen->IsValid() || manager == nullptr) {
        return 0;
    }
    // Stored before anything is asked: a window closed, or a program ended,
    // while the question is up must not take the account with it. One that
    // could not be stored is told by Save, and nothing is asked.
    m_screen->Save(false);
    if (!m_screen->LastSaveStored()) {
        return 0;
    }
    // The manager is hidden just below, and a child of it would vanish with it, so the box is
    // attached to the manager's parent.
    CWidget* host = manager->GetParent() != nullptr ? manager->GetParent() : manager;
    // The native windows are hidden by their own call, in addition to hiding the manager's
    // widgets.
    m_screen->HidePhis();
    manager->SetVisible(false);
    auto* box = new CAskDlg;
    box->m_title = u"МЕНЕДЖЕР УЧЕТНЫХ ЗАПИСЕЙ";
    box->m_question = KeptAfterExit() ? u"Настройка успешно завершена" : kNotKeptQuestion;
    box->m_note = u"Подключиться к сети сейчас?";
    host->AddChild(box);

    CButton* yes = MakeAskButton(u"Да", CAskDlg::kYesImageId);
    // Connecting comes first because it reads the saved id from the screen, which is a child of
    // the manager closed next. The box goes last, since the button whose actions are running
    // belongs to it.
    yes->m_actions.push_back(new CActionConnectSavedAccount(m_screen));
    yes->m_actions.push_back(new CActionClose(manager));
    yes->m_actions.push_back(new CActionClose(box));
    box->AddButton(yes);

    CButton* more = MakeAskButton(u"Доб. новую", CAskDlg::kNewAccountImageId);
    more->m_actions.push_back(new CActionConnectSavedAccount(m_screen));
    // Brings the manager back and closes just this screen, so another account can be added; the
    // one just saved is connected as well.
    more->m_actions.push_back(new CActionShowWidget(manager, true));
    more->m_actions.push_back(new CActionClose(m_screen));
    more->m_actions.push_back(new CActionClose(box));
    box->AddButton(more);

    CButton* no = MakeAskButton(u"Нет", CAskDlg::kNoImageId);
    // The account was stored before the question, so declining only skips the connection.
    no->m_actions.push_back(new CActionClose(manager));
    no->m_actions.push_back(new CActionClose(box));
    box->AddButton(no);
    return 0;
}

// Having no shared database counts as kept, so the warning text appears only when a database
// exists and says it is not persistent.
bool CActionReadyAccountDlg::KeptAfterExit() {
    const CAppDatabase* db = CAppDatabase::Shared();
    return db == nullptr || db->IsPersistent();
}

// Checks both that the screen still exists and that the save produced an id; otherwise the click
// connects nothing.
int CActionConnectSavedAccount::Execute(CWidget*) {
    CAccountsDlg* screen = m_screen.Get();
    if (screen != nullptr && screen->GetSavedAccountId() >= 0) {
        CAccounts::GetInstance()->ConnectNow(screen->GetSavedAccountId());
    }
    return 0;
}
