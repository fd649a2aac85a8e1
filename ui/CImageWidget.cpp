#include "ui/CImageWidget.h"

#include <cstring>

int CImageWidget::Create() {
    const int result = CWidget::Create();
    m_ownsImage = m_stretch;
    if (!m_stretch) {
        if (m_image != nullptr) {
            SetWidth(m_image->GetWidth());
            SetHeight(m_image->GetHeight());
        }
        return result;
    }
    m_sourceImage = m_image;
    m_scaledCopy = std::make_unique<CBmp>();
    m_image = m_scaledCopy.get();
    RenderImage();
    return result;
}

bool CImageWidget::SourceIsItsOwnCopy() const {
    return m_sourceImage != nullptr && m_sourceImage->GetWidth() == GetWidth() &&
           m_sourceImage->GetHeight() == GetHeight() && !m_sourceImage->HasColourKey() &&
           !m_sourceImage->HasAlpha();
}

void CImageWidget::RenderImage() {
    // A source at the widget's size that draws every pixel as it is would
    // only be copied pixel for pixel: it is shown itself.
    if (SourceIsItsOwnCopy()) {
        m_scaledCopy.reset();
        m_image = m_sourceImage;
        m_ownsImage = false;
        return;
    }
    if (m_sourceImage != nullptr && !m_scaledCopy) {
        m_scaledCopy = std::make_unique<CBmp>();
    }
    if (m_scaledCopy && m_scaledCopy->GetBuffer() == nullptr && m_sourceImage != nullptr) {
        BitmapFormat format;
        format.width = GetWidth();
        format.height = GetHeight();
        format.bitsPerPixel = m_sourceImage->GetBitsPerPixel();
        format.alignment = m_sourceImage->GetFormat().alignment;
        m_scaledCopy->Create(format);
    }
    if (m_scaledCopy) {
        m_image = m_scaledCopy.get();
        m_ownsImage = true;
    }
    if (m_sourceImage == nullptr || m_image == nullptr || m_image->GetBuffer() == nullptr) {
        return;
    }
    // Pixels a keyed source leaves out stay defined.
    std::memset(m_image->GetBuffer(), 0, m_image->GetBufferSize());
    m_sourceImage->DrawScaled(*m_image, 0, 0, m_image->GetWidth(), m_image->GetHeight());
}

void CImageWidget::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    if (m_image != nullptr) {
        dc.DrawBitmap(*m_image, 0, 0);
    }
}
