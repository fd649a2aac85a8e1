/*
 * Lays out the password prompt and carries the typed text from its field into the session. Create
 * builds a scrolling view for the words, the field and the tick box, and puts the keyboard and the
 * three buttons outside it. The actions hold plain pointers to the field, the session or the
 * prompt, so those have to outlive the button presses. The connect action reads the field, stores
 * the password in the session and then starts the connection. FitToKeyboard runs at the end of
 * Create and again after the keyboard button, since both change how much of the view is free.
 */
#include "app/CAskPassConnectDlg.h"

#include "app/IAccountWindow.h"
#include "imcore/IIm.h"
#include "imcore/storage/CAccounts.h"
#include "ui/CButton.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CKeyboardLayout.h"
#include "ui/CKeyboardWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CRtfEdit.h"
#include "ui/CScrollableWidget.h"
#include "ui/CShowWidgetButton.h"
#include "ui/CWidgetActions.h"
#include "ui/KeyboardFit.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

// One picture for all three states: the button looks the same pressed and released.
void SetAllImages(CButton* button, int id) {
    CBmp* image = SkinImage(id);
    button->m_normalImage = image;
    button->m_pressedImage = image;
    button->m_currentImage = image;
}

// Takes final pixels: callers multiply by the scale before they pass a position or size.
void Place(CWidget* widget, int x, int y, int width, int height) {
    widget->SetX(x);
    widget->SetY(y);
    widget->SetWidth(width);
    widget->SetHeight(height);
}

// The height is read once the text is set and put back unchanged; only the width is stretched to
// the parent's, so that there is room to centre in. The parent therefore needs its width before
// this call.
void AddCentredLabel(CWidget* parent, const ZENTO_CString& text, uint32_t colour, int y) {
    auto* label = new CLableWidget;
    label->SetText(text, colour, nullptr);
    label->m_alignment = 1;
    const int height = label->GetHeight();
    Place(label, 0, y, parent->GetWidth(), height);
    parent->AddChild(label);
}

CButton* MakeSquareButton(int imageId, int x, int y, int size) {
    auto* button = new CButton;
    Place(button, x, y, size, size);
    button->SetBorderStyle(0);
    button->SetBackgroundMode(0);
    SetAllImages(button, imageId);
    return button;
}

}  // namespace

// Returns 0 on every path, so the result does not tell whether a connection was started.
int CAskPassConnectDlg::CActionConnect::Execute(CWidget*) {
    if (m_edit == nullptr || m_session == nullptr) {
        return 0;
    }
    const ZENTO_CString typed = m_edit->GetText();
    if (typed.IsEmpty()) {
        return 0;
    }
    // The login is handed back as it was and only the password changes. This has to come before
    // Connect or SetStatus, as either of them starts the connection with what the session holds by
    // then.
    m_session->SetCredentials(m_session->GetLogin(),
                              std::u16string(typed.GetText(), typed.GetLength()));
    // A kept password that could not be read is kept again, so that this
    // prompt does not come back at every start.
    CAccounts::GetInstance()->KeepTypedPassword(m_session);
    // A prompt made without a status takes the first branch, because the default StatusList is
    // empty.
    if (m_status.empty()) {
        m_session->Connect(nullptr);
    } else {
        m_session->SetStatus(m_status);  // connects in that status
    }
    // Comes last, so that the session has already been told to connect when its status is shown.
    ShowAccountStatus(m_session);
    return 0;
}

// The tick box is the sender, so the action has to keep only the field. A sender of another type
// changes nothing.
int CActionSetShowPasAskPassConnectDlg::Execute(CWidget* sender) {
    auto* box = dynamic_cast<CCheckBoxWidget*>(sender);
    if (box == nullptr || m_edit == nullptr) {
        return 0;
    }
    m_edit->SetPasswordChar(box->IsChecked() ? 0 : u'*');
    return 0;
}

// Face and height are set before the font is created from them. The height follows the scale: 14
// at scale 1, 28 at scale 2.
CAskPassConnectDlg::CAskPassConnectDlg(IIm* session, StatusList status)
    : m_session(session), m_status(std::move(status)), m_font(std::make_unique<CTextFont>()) {
    m_font->face = u"Courier New";
    m_font->height = 14 * GetScale();
    m_font->Create();
    SetBackgroundMode(2);
    SetBackgroundColor(0xFFFFFFFF);
    SetClickable(true);
}

CAskPassConnectDlg::~CAskPassConnectDlg() = default;

int CAskPassConnectDlg::Create() {
    // The prompt covers its parent. The size is taken first because every position below is
    // computed from it; without a parent the size already set is used.
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    SetCornerRadius(4);
    const ColorSchemeRecord& colours = ColorSchemeOf(this);
    const int s = GetScale();
    const int b = kButtonSize * s;
    const int width = GetWidth();
    const int height = GetHeight();

    // Everything above the buttons scrolls, so that on a landscape screen,
    // where the keyboard covers the password box, the box can be brought
    // into the part above it. No bar: its column would cut the box, and the
    // line cut at the top shows that there is more above.
    m_viewHeight = height - b;
    m_view = new CScrollableWidget(width, m_viewHeight);
    m_view->SetBarMode(CScrollableWidget::kNoBar);
    AddChild(m_view);

    auto* band = new CWidget;
    Place(band, 0, 0, width, 27 * s);
    band->SetCornerRadius(2 * s);
    band->SetBorderStyle(0);
    band->SetBackgroundMode(2);
    band->SetBackgroundColor(colours.colors[1]);
    m_view->AddChild(band);

    AddCentredLabel(m_view, u"Подключение", colours.colors[2], 5 * s);
    ZENTO_CString prompt(u"Введите пароль для\n");
    // Without a session the prompt still opens, with the fixed words and no login.
    if (m_session != nullptr) {
        prompt += ZENTO_CString(m_session->GetLogin());
    }
    AddCentredLabel(m_view, prompt, colours.colors[3], 34 * s);

    m_edit = new CRtfEdit;
    Place(m_edit, 10 * s, 70 * s, width - 20 * s, 25 * s);
    m_edit->SetSingleLine(true);
    m_edit->SetFont(m_font.get());
    m_view->AddChild(m_edit);
    // Masked from the start, in step with the box below, which starts unticked.
    m_edit->SetPasswordChar(u'*');
    m_edit->SetFocus();

    m_showBox = new CCheckBoxWidget;
    Place(m_showBox, 10 * s, 100 * s, width - 20 * s, 20 * s);
    m_showBox->SetText(u"Показать пароль", colours.colors[4], nullptr);
    // The box uses the normal picture for unticked and the pressed one for ticked, so the current
    // picture starts as the normal one.
    m_showBox->m_normalImage = SkinImage(kUncheckedImageId);
    m_showBox->m_pressedImage = SkinImage(kCheckedImageId);
    m_showBox->m_currentImage = m_showBox->m_normalImage;
    // The box, the keyboard and the keyboard button all refuse the focus, so that a tap on them
    // leaves it in the password field.
    m_showBox->SetFocusable(false);
    m_showBox->m_actions.push_back(new CActionSetShowPasAskPassConnectDlg(m_edit));
    m_view->AddChild(m_showBox);
    m_showBox->SetChecked(false);
    // The content ends at the box's lower edge, 120 at scale 1. That fits a view of 250 without
    // scrolling but not one cut down by the keyboard on a low screen.
    m_view->SetContentHeight(m_showBox->GetY() + m_showBox->GetHeight());

    m_keyboard = new CKeyboardWidget;
    // The keyboard stands on the button strip and lies over the lower part of the view. At scale 1
    // its top is at 320 - 100 - 70 = 150 on a screen 320 high, clear of the field at 70 to 95; on
    // one 240 high it is at 70 and covers the field.
    Place(m_keyboard, 5 * s, height - 100 * s - b, 230 * s, 100 * s);
    m_keyboard->SetVisible(true);
    m_keyboard->SetFocusable(false);
    AddChild(m_keyboard);
    m_keyboard->SetLayout(new CKeyLayoutLatin);

    auto* keys = new CShowWidgetButton;
    // Centred between the two square buttons: on a width of 240 at scale 1 it spans 100 to 140,
    // and they leave 70 to 170 free.
    Place(keys, (width - 40 * s) / 2, height - 25 * s, 40 * s, 25 * s);
    keys->SetBackgroundMode(0);
    keys->SetBorderStyle(0);
    keys->m_imageAlignment = kAlignCenter;
    SetAllImages(keys, kKeyboardImageId);
    keys->SetFocusable(false);
    keys->m_target = m_keyboard;
    AddChild(keys);
    // After the button's own action, which showed or hid the keyboard.
    keys->m_actions.push_back(new CActionFitToKeyboard(this));

    CButton* connect = MakeSquareButton(7, 0, height - b, b);
    // Connecting stands before closing in the list, because it reads the password field, which
    // belongs to the prompt being closed. The action gets its own copy of the status.
    connect->m_actions.push_back(new CActionConnect(m_edit, m_session, m_status));
    connect->m_actions.push_back(new CActionClose(this));
    AddChild(connect);

    CButton* cancel = MakeSquareButton(8, width - b, height - b, b);
    cancel->m_actions.push_back(new CActionClose(this));
    AddChild(cancel);

    const int result = CWidget::Create();
    // Has to wait until the view, the field and the keyboard exist, as it uses all three.
    FitToKeyboard();
    return result;
}

void CAskPassConnectDlg::FitToKeyboard() {
    // The view stands for the field and the keyboard too: Create makes all three, and before it
    // none is there.
    if (m_view == nullptr) {
        return;
    }
    // The full height is passed each time, not the view's present one, so that the view can grow
    // back when the keyboard is hidden.
    FitAboveKeyboard(*m_view, m_viewHeight, *m_keyboard);
    // The box being typed in and no further: what is over it stays in
    // sight as far as it fits ("Показать пароль" comes back with the
    // keyboard hidden).
    ScrollIntoSight(*m_view, m_edit->GetY(), m_edit->GetY() + m_edit->GetHeight());
    Invalidate(nullptr);
}

int CAskPassConnectDlg::CActionFitToKeyboard::Execute(CWidget*) {
    m_prompt->FitToKeyboard();
    return 0;
}
