/*
 * Builds a welcome panel over its parent: a centred picture, two texts and a button that closes
 * it. The button is kept in a member so that a caller can add further actions after creation.
 * Everything is placed from the picture's top left corner, so the group moves as one when the
 * screen size changes.
 */
#include "screens/CSplashPromtAccountDlg.h"

#include "ui/CImageWidget.h"
#include "ui/CLableWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/CWidgetActions.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

constexpr uint32_t kGreetingColour = 0xFFFFFFFF;
// The scheme's extra colour of the second line.
constexpr int kNoteExtraColour = 7;

void AddLabel(CWidget* parent, const char16_t* text, uint32_t colour, int x, int y) {
    auto* label = new CLableWidget;
    label->SetText(text, colour, nullptr);
    label->SetX(x);
    label->SetY(y);
    parent->AddChild(label);
}

}  // namespace

CSplashPromtAccountDlg::CSplashPromtAccountDlg() {
    SetBackgroundMode(2);
    SetCornerRadius(0);
    SetBorderStyle(0);
    SetBackgroundColor(0x80FFFFFF);
    SetClickable(true);
}

CSplashPromtAccountDlg::~CSplashPromtAccountDlg() = default;

int CSplashPromtAccountDlg::Create() {
    // The size comes from the parent, so the panel must be attached before Create; without a
    // parent it keeps the size it has.
    if (CWidget* parent = GetParent()) {
        SetWidth(parent->GetWidth());
        SetHeight(parent->GetHeight());
    }
    const int s = GetScale();
    auto* picture = new CImageWidget;
    picture->m_image = SkinImage(kPictureImage);
    // A picture that did not load counts as 0 by 0, which puts the corner at the panel's centre;
    // the texts and the button are still added.
    const int pictureWidth = picture->m_image != nullptr ? picture->m_image->GetWidth() : 0;
    const int pictureHeight = picture->m_image != nullptr ? picture->m_image->GetHeight() : 0;
    // A 240-wide picture on a 480-wide panel gives x = 120. With s = 1 the button then spans 190
    // to 290, centred on 240 like the picture.
    const int x = (GetWidth() - pictureWidth) / 2;
    const int y = (GetHeight() - pictureHeight) / 2;
    picture->SetX(x);
    picture->SetY(y);
    AddChild(picture);

    // Read from the colour scheme once, here; the greeting's colour is fixed instead.
    const uint32_t noteColour = ColorSchemeOf(this).Extra(kNoteExtraColour);
    AddLabel(this, u"ВАС ПРИВЕТСТВУЕТ\nМОБИЛЬНЫЙ ВЕЛОТАК", kGreetingColour, x + 50 * s, y + 15 * s);
    AddLabel(this, u"Сейчас будет произведена\nнастройка учетных записей", noteColour, x + 20 * s,
             y + 80 * s);

    m_continue = new CButton;
    m_continue->SetX(x + 70 * s);
    m_continue->SetY(y + 145 * s);
    m_continue->SetWidth(100 * s);
    m_continue->SetHeight(25 * s);
    m_continue->SetBackgroundMode(0);
    m_continue->SetBorderStyle(0);
    m_continue->m_normalImage = SkinImage(kContinueImage);
    m_continue->m_currentImage = m_continue->m_normalImage;
    m_continue->m_pressedImage = SkinImage(kContinuePressedImage);
    // Already in the list when Create returns, so actions a caller appends come after the close.
    m_continue->m_actions.push_back(new CActionClose(this));
    AddChild(m_continue);
    return CWidget::Create();
}
