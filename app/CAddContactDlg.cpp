#include "app/CAddContactDlg.h"

#include <memory>

#include "app/CAskDlg.h"
#include "app/ContactEdits.h"
#include "imcore/CCntList.h"
#include "imcore/CContact.h"
#include "imcore/IIm.h"
#include "imcore/ImRecords.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CAccounts.h"
#include "ui/CKeyboardLayout.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CMenuBar.h"
#include "ui/CResourceStrorage.h"
#include "ui/CRtfEdit.h"
#include "ui/CShowWidgetButton.h"
#include "ui/CTabSelectBox.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

// Skin images of the group selector's arrows.
enum AddContactImage : int {
    kBackArrow = 22,
    kBackArrowPressed = 23,
    kForwardArrow = 24,
    kForwardArrowPressed = 25,
};

// The title of every question box here, spelt as the program has always
// shown it.
constexpr const char16_t* kBoxTitle = u"Добавление контактаю";

void Place(CWidget* widget, int x, int y, int width, int height) {
    widget->SetX(x);
    widget->SetY(y);
    widget->SetWidth(width);
    widget->SetHeight(height);
}

void AddHeaderBand(CWidget* screen, uint32_t colour, int s) {
    auto* band = new CWidget;
    Place(band, 0, 0, screen->GetWidth(), 27 * s);
    band->SetCornerRadius(2 * s);
    band->SetBorderStyle(0);
    band->SetBackgroundMode(2);
    band->SetBackgroundColor(colour);
    screen->AddChild(band);
}

// A label as high as its text.
CLableWidget* AddLabel(CWidget* screen, const char16_t* text, uint32_t colour, int x, int y,
                       int width, int alignment) {
    auto* label = new CLableWidget;
    label->SetText(text, colour, nullptr);
    label->m_alignment = alignment;
    Place(label, x, y, width, label->GetHeight());
    screen->AddChild(label);
    return label;
}

CRtfEdit* AddEdit(CWidget* screen, int x, int y, int width, int height) {
    auto* edit = new CRtfEdit;
    Place(edit, x, y, width, height);
    screen->AddChild(edit);
    return edit;
}

// A question box on parent with one "Да" that closes it.
void ShowAnswerBox(CWidget* parent, const std::u16string& question) {
    if (parent == nullptr) {
        return;
    }
    ShowNotice(parent, kBoxTitle, ZENTO_CString(question));
}

std::u16string TextOf(CRtfEdit* edit) {
    const ZENTO_CString text = edit->GetText();
    return std::u16string(text.GetText(), text.GetLength());
}

// True when the account's list already holds the address as its own
// contact, and will go on holding it: one the user deleted is shown until
// the server has answered the deletion, and may be added again meanwhile.
bool IsListed(IIm* session, const std::u16string& address) {
    CCntList* list = session != nullptr ? session->GetContactList() : nullptr;
    return list != nullptr && list->HasListedContact(address) && !session->DeletionOpen(address);
}

std::u16string AlreadyListedText(const std::u16string& address) {
    return u"Пользователь " + address + u"\nуже есть в списке контактов.";
}

std::u16string NotAddedText(const std::u16string& address, EditAnswer why) {
    return EditNotDoneText(u"Пользователь " + address + u"\nне добавлен", why);
}

}  // namespace

// --- the add-contact screen ---

CAddContactDlg::CAddContactDlg(int accountId) : m_accountId(accountId) {
    SetBorderStyle(0);
    SetBackgroundMode(2);
    SetShadow(false);
    SetShadowSize(0);
    SetClickable(true);
}

CAddContactDlg::~CAddContactDlg() {
    if (m_box != nullptr) {
        m_box->m_screen = nullptr;
    }
}

IIm* CAddContactDlg::Session() const {
    return CAccounts::GetInstance()->FindSession(m_accountId);
}

int CAddContactDlg::Create() {
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    SetCornerRadius(4);
    const ColorSchemeRecord& colours = ColorSchemeOf(this);
    const int s = GetScale();
    const int width = GetWidth();
    const int height = GetHeight();
    IIm* session = Session();

    AddHeaderBand(this, colours.colors[1], s);
    AddLabel(this, u"Добавление контакта", colours.colors[2], 0, 5 * s, width, 1);

    m_groupSelector = new CTabSelectBox;
    Place(m_groupSelector, 10 * s, 35 * s, width - 20 * s, 60 * s);
    AddChild(m_groupSelector);
    m_groupSelector->m_caption->SetText(u"Группа", colours.colors[3], nullptr);
    SetSkinImages(m_groupSelector->m_backButton, kBackArrow, kBackArrowPressed);
    SetSkinImages(m_groupSelector->m_forwardButton, kForwardArrow, kForwardArrowPressed);
    AddGroupPages(session);

    const bool icq = session != nullptr && session->GetProtocolType() == kProtocolIcq;
    AddLabel(this, icq ? u"Номер ICQ" : u"E-mail", colours.colors[3], 10 * s, 80 * s,
             width - 20 * s, 0);
    m_addressEdit = AddEdit(this, 10 * s, 95 * s, width - 20 * s, 22 * s);

    AddLabel(this, u"Запрос авторизации", colours.colors[3], 10 * s, 120 * s, width - 20 * s, 0);
    m_requestEdit = AddEdit(this, 10 * s, 135 * s, width - 20 * s, height - 128 * s - 135 * s);
    m_requestEdit->SetText(
        u"Здравствуйте. \nПожалуйста, добавьте меня \nв список ваших контактов.");

    m_keyboard = new CKeyboardWidget;
    Place(m_keyboard, 5 * s, height - 27 * s - 100 * s, width - 10 * s, 100 * s);
    m_keyboard->SetVisible(true);
    m_keyboard->SetFocusable(false);
    AddChild(m_keyboard);
    m_keyboard->SetLayout(new CKeyLayoutLatin);

    auto* menu = new CMenuBar;
    Place(menu, 0, height - 25 * s, width, 25 * s);
    AddChild(menu);
    menu->AddItem(u"Добавить", nullptr, new CActionAddCnt(this), false, false);
    menu->AddItem(u"Назад", nullptr, new CActionClose(this), false, false);

    auto* keys = new CShowWidgetButton;
    Place(keys, (width - 40 * s) / 2, height - 25 * s, 40 * s, 25 * s);
    keys->m_target = m_keyboard;
    keys->SetBackgroundMode(0);
    keys->SetBorderStyle(0);
    keys->m_imageAlignment = kAlignCenter;
    CBmp* image = SkinImage(kKeyboardImageId);
    keys->m_normalImage = image;
    keys->m_pressedImage = image;
    keys->m_currentImage = image;
    keys->SetFocusable(false);
    AddChild(keys);
    // After the button's own show/hide, which its Create has put first.
    keys->m_actions.push_back(new CActionAddContactDlgResizeControl(this));

    return CWidget::Create();
}

void CAddContactDlg::AddGroupPages(IIm* session) {
    CCntList* list = session != nullptr ? session->GetContactList() : nullptr;
    if (list == nullptr) {
        return;
    }
    {
        // The session thread changes the list while we read it.
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (const auto& [id, group] : list->groups) {
            // The session's own groups cannot take a contact on the server.
            if (group == nullptr || !session->IsServerGroup(id)) {
                continue;
            }
            std::u16string name;
            {
                ZENTO_CAutoCriticalSection groupGuard(&group->lock);
                name = group->nickname;
            }
            AddGroupPage(name, id);
        }
    }
    // No group yet: the one the session will make for the contact.
    const std::u16string first = session->GetFirstGroupName();
    if (m_pageGroupIds.empty() && !first.empty()) {
        AddGroupPage(first, kNoGroupPickedId);
    }
    if (!m_pageGroupIds.empty()) {
        m_groupSelector->Select(0);
    }
}

void CAddContactDlg::AddGroupPage(const std::u16string& name, int32_t groupId) {
    auto* page = new CLableWidget;
    page->SetText(ZENTO_CString(name), ColorSchemeOf(this).colors[4], nullptr);
    page->m_alignment = 5;
    m_groupSelector->AddPage(page);
    m_pageGroupIds.push_back(groupId);
}

void CAddContactDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme != nullptr) {
        SetBackgroundColor(scheme->colors[5]);
    }
}

int CAddContactDlg::PickedGroupId() const {
    const int index = m_groupSelector != nullptr ? m_groupSelector->m_currentIndex : -1;
    if (index < 0 || index >= static_cast<int>(m_pageGroupIds.size())) {
        return kNoGroupPickedId;
    }
    return m_pageGroupIds[index];
}

void CAddContactDlg::StartAdding() {
    if (m_addressEdit == nullptr) {
        return;
    }
    const std::u16string address = TextOf(m_addressEdit);
    if (address.empty()) {
        ShowAnswerBox(this, u"Введите email пользователя.");
        return;
    }
    CWidget* parent = GetParent();
    IIm* session = Session();
    // The account went away while the screen was open: nothing to add to.
    if (parent == nullptr || session == nullptr) {
        return;
    }
    // Added again it would change nothing; the screen stays for another one.
    if (IsListed(session, address)) {
        ShowAnswerBox(this, AlreadyListedText(address));
        return;
    }
    // Nothing would come of it: the screen stays with what was typed.
    if (EditNeedsConnection(session)) {
        TellEditNotDone(this, kBoxTitle, u"Контакт не добавлен", EditAnswer::NotSent);
        return;
    }
    // A box still following an earlier add that got no answer tells its
    // outcome alone; this screen belongs to the new one.
    if (m_box != nullptr) {
        m_box->m_screen = nullptr;
    }
    auto* box = new CAddingCntDlg(session);
    box->m_address = address;
    box->m_group = PickedGroupId();
    box->m_requestText = TextOf(m_requestEdit);
    box->m_screen = this;
    m_box = box;
    SetVisible(false);
    parent->AddChild(box);
}

int CActionCancelAdding::Execute(CWidget*) {
    if (m_box != nullptr) {
        m_box->Cancel();
    }
    return 0;
}

int CActionAddCnt::Execute(CWidget*) {
    if (m_screen != nullptr) {
        m_screen->StartAdding();
    }
    return 0;
}

int CActionAddContactDlgResizeControl::Execute(CWidget*) {
    if (m_screen == nullptr) {
        return 0;
    }
    CKeyboardWidget* keyboard = m_screen->GetKeyboard();
    CRtfEdit* request = m_screen->GetRequestEdit();
    if (keyboard == nullptr || request == nullptr) {
        return 0;
    }
    const int room = keyboard->GetHeight();
    request->SetHeight(request->GetHeight() + (keyboard->IsVisible() ? -room : room));
    // The keyboard repainted only its own place: the box's old frame and the
    // room it takes or gives back belong to the screen.
    m_screen->Invalidate(nullptr);
    return 0;
}

// --- the progress box ---

CAddingCntDlg::CAddingCntDlg(IIm* session) : m_session(session) {
    SetBackgroundMode(2);
    SetBackgroundColor(0xFFFFFFFF);
    SetClickable(true);
}

CAddingCntDlg::~CAddingCntDlg() {
    // Closed from outside (its parent going): what was typed is back in sight.
    if (m_screen != nullptr) {
        m_screen->m_box = nullptr;
        m_screen->SetVisible(true);
    }
}

int CAddingCntDlg::Create() {
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    SetCornerRadius(4);
    const ColorSchemeRecord& colours = ColorSchemeOf(this);
    const int s = GetScale();
    const int b = kButtonSize * s;
    const int width = GetWidth();

    AddHeaderBand(this, colours.colors[1], s);
    AddLabel(this, u"Добавление контакта", colours.colors[2], 0, 5 * s, width, 1);
    AddLabel(this, u"Контакт добавляется...", colours.colors[3], 0, 34 * s, width, 1);

    auto* cancel = new CButton;
    Place(cancel, (width - b) / 2, GetHeight() - b, b, b);
    cancel->SetBorderStyle(0);
    cancel->SetBackgroundMode(0);
    CBmp* image = SkinImage(kCancelImageId);
    cancel->m_normalImage = image;
    cancel->m_pressedImage = image;
    cancel->m_currentImage = image;
    cancel->SetText(u"Отмена", 0, nullptr);
    cancel->m_textAlignment = kAlignHCenter | kAlignBottom;
    cancel->m_imageAlignment = kAlignHCenter;
    cancel->m_actions.push_back(new CActionCancelAdding(this));
    AddChild(cancel);

    if (m_session != nullptr) {
        SearchQuery query;
        query.fields[0] = m_address;
        const AnswerTarget target = m_answers.From(m_session, &CAddingCntDlg::OnSearchAnswer);
        m_session->SearchContacts(query, &target);
    }
    return CWidget::Create();
}

int CAddingCntDlg::OnSearchAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                                  std::uintptr_t parameter) {
    std::unique_ptr<std::vector<ContactInfoRecord>> found(
        reinterpret_cast<std::vector<ContactInfoRecord>*>(parameter));
    auto* box = dynamic_cast<CAddingCntDlg*>(object);
    if (box == nullptr) {
        return 0;
    }
    // Nothing was added: the screen comes back with what was typed.
    if (source == kAnswerNotSent || source == kAnswerNoReply) {
        const EditAnswer why = source == kAnswerNotSent ? EditAnswer::NotSent : EditAnswer::NoReply;
        box->ReturnToScreen(NotAddedText(box->m_address, why));
        box->Close();
        return 0;
    }
    box->OnSearchResult(found.get());
    return 0;
}

void CAddingCntDlg::OnSearchResult(const std::vector<ContactInfoRecord>* found) {
    // The account was deleted while the directory was asked: there is no
    // account left to add to, and nothing to report.
    if (CAccounts::GetInstance()->WasRemoved(m_session)) {
        CloseScreen();
        Close();
        return;
    }
    if (found == nullptr || found->empty()) {
        Finish(u"Пользователь не найден.");
        return;
    }
    if (IsListed(m_session, m_address)) {
        Finish(AlreadyListedText(m_address));
        return;
    }
    // The box stays until the session says what became of the add.
    const AnswerTarget target = m_answers.From(m_session, &CAddingCntDlg::OnAddAnswer);
    m_session->AddContact(m_address, found->front().nickname, m_group, m_requestText, &target);
}

int CAddingCntDlg::OnAddAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                               std::uintptr_t parameter) {
    auto* box = dynamic_cast<CAddingCntDlg*>(object);
    if (box != nullptr) {
        box->OnAnswer(ReadEditAnswer(source, parameter));
    }
    return 0;
}

void CAddingCntDlg::OnAnswer(EditAnswer answer) {
    switch (answer) {
        case EditAnswer::Taken:
            Finish(u"Пользователь" + m_address + u"\nуспешно добавлен.");
            return;
        case EditAnswer::NotDone:
            // Told at the missing answer; the screen has kept what was typed.
            Close();
            return;
        case EditAnswer::NotSent:
            ReturnToScreen(NotAddedText(m_address, answer));
            Close();
            return;
        case EditAnswer::NoReply:
            // The answer after the next sign-on still reaches the box, which
            // waits for it out of sight.
            ReturnToScreen(NotAddedText(m_address, answer));
            SetVisible(false);
            GiveUpFocus();
            return;
        case EditAnswer::Refused:
        case EditAnswer::Failed:
        case EditAnswer::ChangedElsewhere:
            Finish(NotAddedText(m_address, answer));
            return;
    }
}

void CAddingCntDlg::Cancel() {
    CloseScreen();
    Close();
}

void CAddingCntDlg::CloseScreen() {
    CAddContactDlg* screen = m_screen;
    if (screen == nullptr) {
        return;
    }
    m_screen = nullptr;
    screen->m_box = nullptr;
    // Back in sight, the screen may hold another address typed since.
    if (screen->m_addressEdit != nullptr && TextOf(screen->m_addressEdit) != m_address) {
        return;
    }
    screen->Close();
}

void CAddingCntDlg::ReturnToScreen(const std::u16string& question) {
    if (m_screen != nullptr) {
        m_screen->SetVisible(true);
        m_screen->Invalidate(nullptr);
    }
    ShowResult(question);
}

void CAddingCntDlg::Finish(const std::u16string& question) {
    ShowResult(question);
    CloseScreen();
    // Last: the box deletes itself, leaving the result in front.
    Close();
}

void CAddingCntDlg::ShowResult(const std::u16string& question) {
    ShowAnswerBox(GetParent(), question);
}
