/*
 * Shows the phone numbers of a contact in editable fields and hands the edited list to the
 * contact's session. Create sizes the screen from its parent and then builds title, fields,
 * buttons and digit keyboard, since they are placed by that size. SavePhones joins the fields,
 * looks the contact up again in the session's list and sends the change. The screen then stays
 * open until OnSaveAnswer hears from the session: a taken change closes it through Leave, another
 * outcome keeps it open with the typed text.
 */
#include "app/CEditUserPhoneDlg.h"

#include "app/CAskDlg.h"
#include "imcore/CCntList.h"
#include "imcore/CContact.h"
#include "imcore/CImProtocol.h"
#include "imcore/IIm.h"
#include "imcore/PhoneList.h"
#include "ui/CButton.h"
#include "ui/CKeyboardLayout.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CRtfEdit.h"
#include "ui/CShowWidgetButton.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

// Indexes handed to SchemeColour, so the values are tied to the colour scheme's own numbering and
// can't be renumbered here alone.
enum PhoneColour : int {
    kTitleBarColour = 1,
    kTitleTextColour = 2,
    kCaptionColour = 3,
    kBackgroundColour = 5,
};

enum PhoneImage : int {
    kKeyboardImage = 26,
    kCancelImage = 42,
    kCancelImagePressed = 43,
    kSaveImage = 44,
    kSaveImagePressed = 45,
};

constexpr char16_t kTitle[] = u"Телефоны";
constexpr char16_t kNotSaved[] = u"Телефоны не сохранены";

constexpr const char16_t* kCaptions[] = {u"Основной", u"Дополнительный 1", u"Дополнительный 2"};
// Tops of the inputs before scaling, paired by index with kCaptions: a caption added there needs a
// top here, as AddFields loops over the captions and reads both.
constexpr int kFieldTops[] = {50, 90, 130};

// Takes final pixels. Callers multiply by the screen's scale first.
void Place(CWidget* widget, int x, int y, int width, int height) {
    widget->SetX(x);
    widget->SetY(y);
    widget->SetWidth(width);
    widget->SetHeight(height);
}

CLableWidget* AddCentredLabel(CWidget* parent, const char16_t* text, uint32_t colour, int x,
                              int y) {
    auto* label = new CLableWidget;
    label->SetText(text, colour, nullptr);
    label->SetX(x);
    label->SetY(y);
    label->SetWidth(parent->GetWidth());
    label->m_alignment = 1;
    parent->AddChild(label);
    return label;
}

CButton* NewImageButton(int x, int y, int width, int height, int normal, int pressed) {
    auto* button = new CButton;
    Place(button, x, y, width, height);
    button->SetBackgroundMode(0);
    button->SetBorderStyle(0);
    button->m_normalImage = SkinImage(normal);
    button->m_currentImage = SkinImage(normal);
    button->m_pressedImage = SkinImage(pressed);
    return button;
}

}  // namespace

CEditUserPhoneDlg::CEditUserPhoneDlg(CContact* contact) : m_contact(contact) {
    SetBackgroundMode(2);
    SetClickable(true);
}

std::u16string CEditUserPhoneDlg::JoinPhones(const std::vector<std::u16string>& fields) {
    std::u16string list;
    for (size_t i = 0; i < fields.size(); ++i) {
        // The cut comes before the plus is removed, so the plus counts towards the limit: "+" and
        // 255 digits leave 254 digits. One plus goes at most, and a field holding just "+" turns
        // empty and is skipped below.
        std::u16string number = fields[i].substr(0, kMaxNumberLength);
        if (!number.empty() && number.front() == u'+') {
            number.erase(0, 1);
        }
        if (number.empty()) {
            continue;
        }
        // The comma depends on the field's position, not on whether the list has text yet:
        // "+7900", "", "123" give "7900,123", and "", "5" give ",5".
        if (i > 0) {
            list += u',';
        }
        list += number;
    }
    return list;
}

int CEditUserPhoneDlg::Create() {
    {
        // Held through the whole build because AddFields reads the contact's phones. The contact
        // must not be null here.
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        if (CWidget* parent = GetParent()) {
            SetHeight(parent->GetHeight());
            SetWidth(parent->GetWidth());
        }
        SetCornerRadius(4);
        SetBackgroundColor(SchemeColour(this, kBackgroundColour));
        AddTitle();
        AddFields();
        AddButtons();
        AddKeyboard();
    }
    // Opened over a chat, the editor takes what is typed, its own keys' digits
    // among it.
    m_inputs.front()->SetFocus();
    return CWidget::Create();
}

void CEditUserPhoneDlg::AddTitle() {
    const int s = GetScale();
    auto* bar = new CWidget;
    Place(bar, 0, 0, GetWidth(), 27 * s);
    bar->SetCornerRadius(2 * s);
    bar->SetBorderStyle(0);
    bar->SetBackgroundMode(2);
    bar->SetBackgroundColor(SchemeColour(this, kTitleBarColour));
    AddChild(bar);
    AddCentredLabel(this, kTitle, SchemeColour(this, kTitleTextColour), 0, 10 * s);
}

void CEditUserPhoneDlg::AddFields() {
    const int s = GetScale();
    // Each number back in the field it was typed into.
    const std::vector<std::u16string> numbers = ParsePhoneSlots(m_contact->phones);
    for (size_t i = 0; i < std::size(kCaptions); ++i) {
        const int top = kFieldTops[i];
        // With scale 1 the first input covers 50 to 70 and its caption starts at 33. The next
        // caption starts at 73, three pixels below that input.
        AddCentredLabel(this, kCaptions[i], SchemeColour(this, kCaptionColour), 10 * s,
                        (top - 17) * s);
        auto* input = new CRtfEdit;
        // A number is one line: a multi-line box would show a scroll bar
        // inside its 20-pixel height.
        input->SetSingleLine(true);
        Place(input, 10 * s, top * s, GetWidth() - 20 * s, 20 * s);
        // Kept in caption order, which SavePhones passes on to JoinPhones as field order.
        m_inputs.push_back(input);
        AddChild(input);
        // Fewer numbers than fields leave the remaining inputs blank.
        if (i < numbers.size()) {
            input->SetText(ZENTO_CString(numbers[i]));
        }
    }
}

void CEditUserPhoneDlg::AddButtons() {
    const int s = GetScale();
    const int y = GetHeight() - 40 * s;
    CWidget* parent = GetParent();
    CButton* save = NewImageButton(10 * s, y, 100 * s, 25 * s, kSaveImage, kSaveImagePressed);
    // The action holds a plain pointer to this screen and is deferred, as a save can end in Leave,
    // which deletes the screen and this button.
    save->m_actions.push_back(new CActionSaveEditUserPhoneDlg(this));
    AddChild(save);
    CButton* cancel =
        NewImageButton(130 * s, y, 100 * s, 25 * s, kCancelImage, kCancelImagePressed);
    // Cancel takes the same way back as Leave, but as actions: the parent is shown first, then the
    // editor closes. Without a parent just the closing action is added.
    if (parent != nullptr) {
        cancel->m_actions.push_back(new CActionShowPhis(parent, true));
    }
    cancel->m_actions.push_back(new CActionClose(this, parent, nullptr, true));
    AddChild(cancel);
}

// The editor is gone after this call, so callers return at once and touch no member afterwards.
// SavePhones can still return its result because that is a local.
void CEditUserPhoneDlg::Leave() {
    CWidget* parent = GetParent();
    if (parent == nullptr) {
        Close();
        return;
    }
    parent->ShowPhis();
    ReplaceWith(parent, nullptr, true, true);
}

void CEditUserPhoneDlg::AddKeyboard() {
    const int s = GetScale();
    const int width = GetWidth();
    const int height = GetHeight();
    m_keyboard = new CKeyboardWidget;
    // Counted up from the bottom: the buttons start 40 units above it, a gap of 10 follows, then
    // the 100 units of keys. With scale 1 and height 320 the keyboard covers 170 to 270 and the
    // buttons start at 280.
    Place(m_keyboard, 5 * s, height - 40 * s - 10 * s - 100 * s, 230 * s, 100 * s);
    // Tapping a key must not take the focus from the number field, which is where the digits go.
    // The toggle below is unfocusable for the same reason.
    m_keyboard->SetFocusable(false);
    m_keyboard->SetVisible(true);
    AddChild(m_keyboard);
    m_keyboard->SetLayout(new CKeyLayoutNum);

    auto* toggle = new CShowWidgetButton;
    Place(toggle, width / 2 - 12 * s, height - 5 * s - 25 * s, 25 * s, 25 * s);
    toggle->SetBackgroundMode(0);
    toggle->SetBorderStyle(0);
    toggle->m_normalImage = SkinImage(kKeyboardImage);
    toggle->m_pressedImage = SkinImage(kKeyboardImage);
    toggle->m_currentImage = SkinImage(kKeyboardImage);
    toggle->m_imageAlignment = kAlignCenter;
    toggle->SetFocusable(false);
    // Needs the keyboard made above, so the toggle is built after it.
    toggle->m_target = m_keyboard;
    AddChild(toggle);
}

int CEditUserPhoneDlg::SavePhones() {
    std::vector<std::u16string> fields;
    for (CRtfEdit* input : m_inputs) {
        fields.push_back(input->GetText().ToStdString());
    }
    const std::u16string list = JoinPhones(fields);

    IIm* session = nullptr;
    std::u16string uid;
    std::u16string nickname;
    {
        // Copied out and the lock left again, because the list's lock has to be taken before a
        // contact's further down. Holding this one until then would reverse that order.
        ZENTO_CAutoCriticalSection guard(&m_contact->lock);
        session = m_contact->owner;
        uid = m_contact->uid;
        nickname = m_contact->nickname;
    }
    // Asked before anything that may close the editor, so that without a connection the typed
    // numbers stay on screen.
    if (EditNeedsConnection(session)) {
        TellEditNotDone(this, kTitle, kNotSaved, EditAnswer::NotSent);
        return kNotConnected;
    }
    CCntList* contacts = session != nullptr ? session->GetContactList() : nullptr;
    if (contacts == nullptr) {
        Leave();
        return kContactGone;
    }
    int groupId = 0;
    int result = kSaved;
    {
        // The list's lock before the contact's, as everywhere else.
        ZENTO_CAutoCriticalSection listGuard(&contacts->lock);
        // Looked up again by uid, since the contact may have left the list while the editor was
        // open. The group id is read from the listed contact, not from the one held here.
        CContact* listed = contacts->FindContact(uid);
        ZENTO_CAutoCriticalSection contactGuard(listed != nullptr ? &listed->lock : nullptr);
        if (listed != nullptr && listed->group != nullptr) {
            groupId = listed->group->id;
        }
        result = listed == nullptr ? kContactGone : listed->group == nullptr ? kNoGroup : kSaved;
    }
    // Nothing can be sent for a contact without a list entry or a group, so the editor closes and
    // the caller gets the reason.
    if (result != kSaved) {
        Leave();
        return result;
    }
    // Sent after the locks are left: the session takes its list's lock.
    const AnswerTarget target = m_answers.From(session, &OnSaveAnswer);
    // Fields that are all empty are sent too, as an empty list. The kSaved returned next means
    // handed over, not accepted; OnSaveAnswer learns the outcome.
    session->ModifyContact(uid, nickname, groupId, list, &target);
    return kSaved;
}

int CEditUserPhoneDlg::OnSaveAnswer(IObjectSignalHandler* object, std::uintptr_t source,
                                    std::uintptr_t parameter) {
    // An object that is not this kind of screen is ignored.
    auto* screen = dynamic_cast<CEditUserPhoneDlg*>(object);
    if (screen == nullptr) {
        return 0;
    }
    const EditAnswer answer = ReadEditAnswer(source, parameter);
    if (answer == EditAnswer::Taken) {
        // Deletes the screen, so it must not be used after this.
        screen->Leave();
        return 0;
    }
    // Told at the missing reply already.
    if (answer == EditAnswer::NotDone) {
        return 0;
    }
    TellEditNotDone(screen, kTitle, kNotSaved, answer);
    return 0;
}
