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
    if (m_sourceImage != nullptr) {
        BitmapFormat format;
        format.width = GetWidth();
        format.height = GetHeight();
        format.bitsPerPixel = m_sourceImage->GetBitsPerPixel();
        format.alignment = m_sourceImage->GetFormat().alignment;
        m_scaledCopy->Create(format);
    }
    m_image = m_scaledCopy.get();
    RenderImage();
    return result;
}

void CImageWidget::RenderImage() {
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
