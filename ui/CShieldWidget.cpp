#include "ui/CShieldWidget.h"

#include "ui/CImageWidget.h"
#include "ui/CResourceStrorage.h"
#include "ui/ScreenInfo.h"

namespace {

// One font for every badge, made on first use.
CTextFont& ShieldFont() {
    static CTextFont font;
    static const bool sized = (font.height = ScaleValue(12), true);
    (void)sized;
    return font;
}

}  // namespace

CShieldWidget::CShieldWidget() {
    SetWidth(ScaleValue(15));
    SetHeight(ScaleValue(15));
    SetVisible(false);
}

int CShieldWidget::Create() {
    auto* picture = new CImageWidget;
    picture->m_image = CResourceStrorage::GetInstance(nullptr)->GetImage(kImageId);
    AddChild(picture);
    m_label = new CLableWidget;
    m_label->SetX(ScaleValue(2));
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
    }
    SetVisible(!m_caption.IsEmpty());
}
