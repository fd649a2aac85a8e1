/*
 * Puts a caption on a skin picture and fits the badge's width to it. Create builds the picture and
 * the label; SetCaption hands the text to the label, lets FitCaption take the width from it, and
 * shows or hides the badge. A changed width or a new colour scheme leads to ShowPicture, which
 * chooses between the plain and the widened picture.
 */
#include "ui/CShieldWidget.h"

#include <algorithm>

#include "ui/CResourceStrorage.h"
#include "ui/ScreenInfo.h"

namespace {

// One font for every badge, made on first use.
CTextFont& ShieldFont() {
    static CTextFont font;
    // The height must be set before any text is measured, because the system font is made from it
    // at that moment and then kept. This static initialiser sets it once, on the first call.
    static const bool sized = (font.height = ScaleValue(12), true);
    (void)sized;
    return font;
}

CBmp* Picture() {
    return CResourceStrorage::GetInstance(nullptr)->GetImage(CShieldWidget::kImageId);
}

}  // namespace

CShieldWidget::CShieldWidget() {
    SetWidth(ScaleValue(15));
    SetHeight(ScaleValue(15));
    SetVisible(false);
}

int CShieldWidget::Create() {
    m_picture = new CImageWidget;
    m_picture->m_image = Picture();
    AddChild(m_picture);
    m_label = new CLableWidget;
    m_label->SetX(ScaleValue(kCaptionRoom));
    m_label->SetWidth(GetWidth());
    m_label->SetHeight(GetHeight() - ScaleValue(4));
    m_label->m_alignment = 5;
    AddChild(m_label);
    const int result = CWidget::Create();
    if (!m_caption.IsEmpty()) {
        SetCaption(m_caption);  // set before the label existed
    }
    return result;
}

void CShieldWidget::SetCaption(ZENTO_CString caption) {
    m_caption = std::move(caption);
    if (m_label != nullptr) {
        m_label->SetText(m_caption, 0xFFFFFF, &ShieldFont());
        FitCaption();
    }
    SetVisible(!m_caption.IsEmpty());
}

void CShieldWidget::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    CWidget::ApplyColorScheme(scheme);
    ShowPicture();
}

void CShieldWidget::FitCaption() {
    const int width =
        std::max(ScaleValue(15), m_label->GetTextWidth() + 2 * ScaleValue(kCaptionRoom));
    if (width == GetWidth()) {
        return;
    }
    // Where the wider (or narrower again) badge leaves or covers its
    // owner's pixels.
    if (CWidget* owner = GetParent()) {
        owner->Invalidate(nullptr);
    }
    // The x moves first, while GetWidth() still gives the old width: at x 100, growing from 15 to
    // 22 gives x 93, and the right edge stays at 115.
    SetX(GetX() + GetWidth() - width);
    SetWidth(width);
    ShowPicture();
}

void CShieldWidget::ShowPicture() {
    CBmp* skin = Picture();
    if (m_picture == nullptr || skin == nullptr) {
        return;
    }
    if (GetWidth() <= skin->GetWidth()) {
        m_picture->m_image = skin;
        m_picture->m_sourceImage = nullptr;
        m_picture->SetWidth(skin->GetWidth());
        m_picture->SetHeight(skin->GetHeight());
        return;
    }
    m_picture->m_sourceImage = skin;
    m_picture->m_seamColumn = skin->GetWidth() / 2;
    m_picture->SetWidth(GetWidth());
    m_picture->SetHeight(skin->GetHeight());
    m_picture->RenderImage();
}
