/*
 * Builds the proxy options page, keeps the box being typed in visible above an on-screen keyboard,
 * and stores the values. Create fills m_fields, which pairs each text box with its label;
 * FocusedField searches that array and KeepInSight scrolls by the pair it finds. A change of focus
 * gets there through SetFocus, a press of the keyboard toggle through FitToKeyboard, which first
 * fits the view above the keyboard. SaveChange reads the boxes back, and ReadPort turns the free
 * text of the port into a number.
 */
#include "screens/COptGeneralConnectionDlg.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>

#include "screens/OptionActions.h"
#include "screens/OptionFrame.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CKeyboardLayout.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CRtfEdit.h"
#include "ui/CScrollableWidget.h"
#include "ui/CShowWidgetButton.h"
#include "ui/CTabSelectBox.h"
#include "ui/KeyboardFit.h"

namespace {

constexpr int kKeyboardToggleImage = 26;

bool IsBlank(char16_t ch) {
    return ch == u' ' || ch == u'\t' || ch == u'\r' || ch == u'\n' || ch == u'\v' || ch == u'\f';
}

// Leading blanks and one sign, then digits up to the first other character;
// no digit gives 0. A run of digits too long for the field stops at its
// limit instead of wrapping round.
int32_t ReadPort(const std::u16string& text) {
    // For example, " -12ab" skips the blank, notes the sign, reads 12, stops at the letter and
    // gives -12.
    size_t i = 0;
    while (i < text.size() && IsBlank(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    // The limit is a magnitude, 2147483647 without a minus sign and 2147483648 with one. It is
    // widened to 64 bits before the negation, because the lowest 32-bit value has no positive
    // counterpart in 32 bits.
    const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                   : int64_t{std::numeric_limits<int32_t>::max()};
    int64_t value = 0;
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) {
        value = value * 10 + (text[i] - u'0');
        // Tested after each digit, so the 64-bit value stays below about ten times the limit and
        // cannot overflow itself. "99999999999" reaches 9999999999 at its tenth digit and becomes
        // 2147483647.
        if (value >= limit) {
            value = limit;
            break;
        }
    }
    return static_cast<int32_t>(negative ? -value : value);
}

CRtfEdit* AddTextBox(CWidget* container, int scale, int x, int y, int width, int height,
                     const std::u16string& text) {
    auto* box = new CRtfEdit(scale);
    // One line each: a multi-line box would show a scroll bar inside its
    // 20-pixel height.
    box->SetSingleLine(true);
    box->SetX(x);
    box->SetY(y);
    box->SetWidth(width);
    box->SetHeight(height);
    container->AddChild(box);
    box->SetText(ZENTO_CString(text));
    return box;
}

std::u16string DecimalText(int32_t value) {
    const std::string digits = std::to_string(value);
    // Widening byte by byte is enough here, since the text holds nothing but ASCII digits and
    // perhaps a minus sign.
    return std::u16string(digits.begin(), digits.end());
}

std::u16string TextOf(CRtfEdit* box) {
    // The characters are copied within this one expression, so no pointer into the object that the
    // box returns outlives it.
    return std::u16string(box->GetText().GetText());
}

}  // namespace

COptGeneralConnectionDlg::COptGeneralConnectionDlg(int scale) : m_scale(OptionScale(scale)) {
    SetBackgroundMode(2);
    SetClickable(true);
}

COptGeneralConnectionDlg::~COptGeneralConnectionDlg() = default;

int COptGeneralConnectionDlg::Create() {
    const SettingsRecord settings = LoadOptionSettings();
    const OptionLayout l = BuildOptionFrame(this, kTitle, m_scale, false, &m_header);
    const int s = l.s;
    CScrollableWidget* view = AddOptionScrollView(this, l);
    m_view = view;
    // Taken before the first fit: once the keyboard has been allowed for, the view's own height no
    // longer tells how much room there is without it.
    m_viewHeight = view->GetHeight();
    // The position in this list is what is stored as ProxyType, from 0 for no proxy to 4 for
    // HTTPS-proxy. Reordering the texts would give settings already stored another meaning.
    m_type = AddChoiceRow(view, l, u"Тип прокси сервера",
                          {u"Нет", u"SOCKS 4", u"SOCKS 5", u"HTTP-proxy", u"HTTPS-proxy"}, 0,
                          40 * s, settings.ProxyType);
    CWidget* label = AddFieldLabel(view, u"Сервер", 0, 35 * s, l.W - 100 * s);
    m_server = AddTextBox(view, s, 10 * s, 55 * s, l.W - 110 * s, 20 * s, settings.ProxyAddress);
    m_fields[0] = {m_server, label};
    label = AddFieldLabel(view, u"Порт", l.W - 90 * s, 35 * s, 85 * s);
    m_port =
        AddTextBox(view, s, l.W - 90 * s, 55 * s, 85 * s, 20 * s, DecimalText(settings.ProxyPort));
    m_fields[1] = {m_port, label};
    m_authorize = AddCheckBox(view, u"Нужна авторизация", 10 * s, 70 * s, l.W - 20 * s, 30 * s,
                              settings.fProxyRequestAuthorize);
    label = AddFieldLabel(view, u"Логин", 10 * s, 90 * s, l.W - 100 * s);
    m_user = AddTextBox(view, s, 10 * s, 110 * s, l.W - 110 * s, 20 * s, settings.ProxyUser);
    m_fields[2] = {m_user, label};
    label = AddFieldLabel(view, u"Пароль", l.W - 100 * s, 90 * s, 100 * s);
    m_password = AddTextBox(view, s, l.W - 90 * s, 110 * s, 80 * s, 20 * s, settings.ProxyPassword);
    m_password->SetPasswordChar(u'*');
    m_fields[3] = {m_password, label};
    // The password box ends at 130 * s and the note, when there is one, starts at 135 * s, so the
    // note then becomes the end of the scrolled content.
    CWidget* last = m_password;
    // The stored password was sealed with a key that is gone: the box is
    // empty, and the user is told why.
    if (settings.fProxyPasswordUnreadable) {
        m_retypeNote = AddFieldLabel(view, kRetypePassword, 10 * s, 135 * s, l.W - 20 * s);
        last = m_retypeNote;
    }
    EndOptionScrollView(view, last);

    // The keyboard and its toggle never take the focus from the text box.
    m_keyboard = new CKeyboardWidget;
    m_keyboard->SetFocusable(false);
    m_keyboard->SetNeverPaintsAlone(true);
    m_keyboard->SetHeight(100 * s);
    m_keyboard->SetWidth(230 * s);
    m_keyboard->SetX(7 * s);
    // Puts the keyboard's bottom edge at l.H - 30 * s, the height given to the save and cancel
    // buttons below, so that it does not cover them.
    m_keyboard->SetY(l.H - 30 * s - 100 * s);
    AddChild(m_keyboard);
    m_keyboard->SetLayout(new CKeyLayoutRussian);

    auto* toggle = new CShowWidgetButton;
    toggle->m_target = m_keyboard;
    toggle->SetWidth(15 * s);
    toggle->SetHeight(15 * s);
    toggle->SetX(l.W / 2);
    toggle->SetY(l.H - 25 * s);
    toggle->SetBackgroundMode(0);
    toggle->SetBorderStyle(0);
    CBmp* image = CResourceStrorage::GetInstance(nullptr)->GetImage(kKeyboardToggleImage);
    // One image serves all three states, so a press does not change how the toggle looks.
    toggle->m_normalImage = image;
    toggle->m_pressedImage = image;
    toggle->m_currentImage = image;
    toggle->SetFocusable(false);
    AddChild(toggle);

    AddSaveCancel(this, l, new CActionSaveChangeProxySetDlg(this), l.H - 30 * s);
    CWidget::Create();
    // After the toggle's own action, which made it show or hide the keyboard.
    toggle->m_actions.push_back(new CActionFitConnectionToKeyboard(this));
    // The first fit is made here, as no toggle press has happened yet. It reads m_view,
    // m_viewHeight, m_keyboard and m_fields, so it has to come after all of them are set.
    FitToKeyboard();
    return 0;
}

int COptGeneralConnectionDlg::SetFocus() {
    // The base call goes first, so that FocusedField sees the focus as it stands afterwards.
    const int result = CWidget::SetFocus();
    if (const Field* field = FocusedField()) {
        KeepInSight(field);
    }
    return result;
}

void COptGeneralConnectionDlg::FitToKeyboard() {
    // On a landscape screen the keyboard covers the lower half of the
    // options; they then scroll in the part above it.
    FitAboveKeyboard(*m_view, m_viewHeight, *m_keyboard);
    const Field* field = FocusedField();
    // With no box focused, the password's field is chosen for the sake of the note: KeepInSight
    // then scrolls as far as the note's bottom, and the user sees the request to retype. Without a
    // note the field stays null and nothing is scrolled.
    if (field == nullptr && m_retypeNote != nullptr) {
        field = &m_fields[3];
    }
    KeepInSight(field);
    Invalidate(nullptr);
}

const COptGeneralConnectionDlg::Field* COptGeneralConnectionDlg::FocusedField() const {
    for (const Field& field : m_fields) {
        // The entries are null until Create fills them, so the test lets SetFocus be called on a
        // page not built yet.
        if (field.box != nullptr && field.box->IsFocused()) {
            return &field;
        }
    }
    return nullptr;
}

void COptGeneralConnectionDlg::KeepInSight(const Field* field) {
    if (field == nullptr) {
        return;
    }
    // Places inside the scrolled content.
    const int top = std::min(field->label->GetY(), field->box->GetY());
    // The stretch to show runs from the label's top to the bottom of the box or note. At scale 1
    // the server field takes 35 to 55 + 20 = 75, while the password's begins at 90 and ends at
    // 130, or below the note when that is shown.
    const CWidget* lowest = field->box == m_password && m_retypeNote != nullptr
                                ? m_retypeNote
                                : static_cast<const CWidget*>(field->box);
    ScrollIntoSight(*m_view, top, lowest->GetY() + lowest->GetHeight());
}

void COptGeneralConnectionDlg::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    ApplyOptionFrameColours(this, m_header, scheme);
}

int COptGeneralConnectionDlg::SaveChange() {
    SettingsRecord settings = LoadOptionSettings();
    settings.fProxyRequestAuthorize = m_authorize->IsChecked();
    settings.ProxyType = m_type->m_currentIndex;
    settings.ProxyAddress = TextOf(m_server);
    // An empty port box is stored as 0, and shows "0" when the page is next built from that value.
    settings.ProxyPort = ReadPort(TextOf(m_port));
    settings.ProxyUser = TextOf(m_user);
    // The typed characters, not the mask shown.
    settings.ProxyPassword = TextOf(m_password);
    return FinishOptionSave(this, kTitle, StoreOptionSettings(settings));
}
