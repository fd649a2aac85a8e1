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

namespace {

// The source place of a copy's row (column) at: before the seam as it is,
// the seam repeated over the growth, after it shifted by the growth; with no
// seam, scaled evenly.
int SourcePlace(int at, int seam, int sourceSize, int copySize) {
    const int growth = copySize - sourceSize;
    if (seam < 0 || seam >= sourceSize || growth <= 0) {
        return static_cast<int>(static_cast<int64_t>(at) * sourceSize / copySize);
    }
    if (at < seam) {
        return at;
    }
    return at < seam + growth ? seam : at - growth;
}

}  // namespace

void CImageWidget::RenderAtSeams() {
    const CBmp& source = *m_sourceImage;
    BitmapFormat format = source.GetFormat();
    format.width = GetWidth();
    format.height = GetHeight();
    format.stride = 0;
    if (!m_scaledCopy) {
        m_scaledCopy = std::make_unique<CBmp>();
    }
    // The copy keeps the source's colour key and alpha: it is drawn as the
    // source would be.
    if (m_scaledCopy->Create(format) != 0 || m_scaledCopy->GetBuffer() == nullptr ||
        source.GetBuffer() == nullptr) {
        return;
    }
    m_image = m_scaledCopy.get();
    m_ownsImage = true;
    const int bytes = source.GetBytesPerPixel();
    for (int y = 0; y < format.height; ++y) {
        const int sy = SourcePlace(y, m_seamRow, source.GetHeight(), format.height);
        const uint8_t* from = source.GetBuffer() + static_cast<ptrdiff_t>(sy) * source.GetStride();
        uint8_t* to = m_image->GetBuffer() + static_cast<ptrdiff_t>(y) * m_image->GetStride();
        for (int x = 0; x < format.width; ++x) {
            const int sx = SourcePlace(x, m_seamColumn, source.GetWidth(), format.width);
            std::memcpy(to + static_cast<ptrdiff_t>(x) * bytes,
                        from + static_cast<ptrdiff_t>(sx) * bytes, static_cast<size_t>(bytes));
        }
    }
}

void CImageWidget::RenderImage() {
    if (HasSeams() && m_sourceImage != nullptr) {
        RenderAtSeams();
        return;
    }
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
