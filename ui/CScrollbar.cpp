#include "ui/CScrollbar.h"

#include <algorithm>
#include <cstdint>

#include "ui/CBmp.h"
#include "ui/CResourceStrorage.h"
#include "ui/ColorScheme.h"
#include "ui/ScreenInfo.h"
#include "ui/SkinImages.h"

namespace {

constexpr int kArrowStep = 40;
constexpr int kPageMargin = 5;
// The shortest thumb, times the scale, where the skin has no grip.
constexpr int kShortestThumb = 8;
// The shortest track on which the thumb keeps that length.
constexpr int kGripsOfTravel = 4;

int HeightOf(const CBmp* image) {
    return image != nullptr ? image->GetHeight() : 0;
}

void DrawImage(CMemDC& dc, const CBmp* image, int x, int y) {
    if (image != nullptr) {
        dc.DrawBitmap(*image, x, y);
    }
}

// Whether drawing the image puts any pixel on that row of it, or leaves the
// row to what lies under it (a transparent margin of the picture).
bool RowDrawn(const CBmp& image, int y) {
    if (!image.HasAlpha() && !image.HasColourKey()) {
        return true;
    }
    const uint32_t key = image.GetPixel(0, 0, false);
    for (int x = 0; x < image.GetWidth(); ++x) {
        const uint32_t pixel = image.GetPixel(x, y, false);
        const bool keyed = image.HasColourKey() && pixel == key;
        const bool clear = image.HasAlpha() && (pixel >> 24) == 0;
        if (!keyed && !clear) {
            return true;
        }
    }
    return false;
}

// The first row of the image that drawing puts a pixel on; past its last
// row and the one below (a widget's last row) when none, or no image.
int FirstDrawnRow(const CBmp* image) {
    const int height = HeightOf(image);
    int y = 0;
    while (y < height && !RowDrawn(*image, y)) {
        ++y;
    }
    return y < height ? y : height + 1;
}

// The row after the last one that drawing puts a pixel on; 0 when none.
int EndOfDrawnRows(const CBmp* image) {
    int y = HeightOf(image);
    while (y > 0 && !RowDrawn(*image, y - 1)) {
        --y;
    }
    return y;
}

}  // namespace

CScrollbar::CScrollbar(int scale) : m_scale(scale > 0 ? scale : GetScale()) {
    m_downArrow = SkinImage(kDownArrowImage);
    m_upArrow = SkinImage(kUpArrowImage);
    m_grip = SkinImage(kGripImage);
    m_thumbTop = SkinImage(kThumbTopImage);
    m_thumbMiddle = SkinImage(kThumbMiddleImage);
    m_thumbBottom = SkinImage(kThumbBottomImage);
    m_upArrowEnd = EndOfDrawnRows(m_upArrow);
    m_downArrowTop = FirstDrawnRow(m_downArrow);
    CWidget::SetWidth(12 * m_scale);
    CWidget::SetHeight(12 * m_scale);
    SetCornerRadius(0);
    SetGradient(160);
    SetBackgroundMode(2);
}

int CScrollbar::UpArrowHeight() const {
    return HeightOf(m_upArrow);
}

int CScrollbar::DownArrowHeight() const {
    return HeightOf(m_downArrow);
}

int CScrollbar::Create() {
    ApplyColorScheme(GetColorScheme());
    m_thumbHeight = HeightOf(m_grip);
    m_travel = GetHeight() - m_thumbHeight - DownArrowHeight() - UpArrowHeight();
    OnScroll(this, 0);
    return CWidget::Create();
}

void CScrollbar::ApplyColorScheme(const ColorSchemeRecord* scheme) {
    if (scheme != nullptr) {
        SetBackgroundColor(scheme->colors[10]);
    }
}

void CScrollbar::SetHeight(int32_t height) {
    CWidget::SetHeight(height);
    UpdateGeometry();
}

void CScrollbar::SetContentLength(int length) {
    if (length < 1) {
        length = GetHeight() - 2 * DownArrowHeight();
    }
    m_contentLength = length;
    UpdateGeometry();
}

void CScrollbar::UpdateGeometry() {
    const int track = GetHeight() - DownArrowHeight() - UpArrowHeight();
    if (m_contentLength <= track) {
        m_thumbHeight = track;
        m_travel = 0;
        return;
    }
    // Never smaller than its grip: a thumb of a long history would shrink to
    // nothing and no longer show where the view is, nor be taken. A track
    // too short for a few grips keeps its travel instead.
    const int grip = std::max(HeightOf(m_grip), kShortestThumb * m_scale);
    const int shortest = track >= kGripsOfTravel * grip ? grip : 0;
    m_thumbHeight =
        std::max(shortest, static_cast<int>(static_cast<int64_t>(track) * track / m_contentLength));
    m_travel = track - m_thumbHeight;
}

void CScrollbar::OnScroll(CWidget*, int value) {
    const int upper = m_contentLength > 0 ? m_contentLength : 0;
    m_position = value < 0 ? 0 : (value > upper ? upper : value);
    // Without travel (or content) the thumb has nowhere to go: it stays at
    // the top of the track.
    const int offset =
        m_travel > 0 && m_contentLength > 0
            ? static_cast<int>(static_cast<int64_t>(m_position) * m_travel / m_contentLength)
            : 0;
    m_thumbY = UpArrowHeight() + offset;
}

void CScrollbar::Scroll(int value) {
    OnScroll(this, value);
    const std::vector<IScrollHandler*> listeners = m_listeners;
    for (IScrollHandler* listener : listeners) {
        listener->OnScroll(this, value);
    }
    Invalidate(nullptr);
}

void CScrollbar::Draw(CMemDC& dc) {
    CWidget::Draw(dc);
    DrawImage(dc, m_upArrow, 0, 0);
    DrawImage(dc, m_downArrow, 0, GetHeight() - DownArrowHeight());
    if (m_thumbHeight <= 0) {
        return;
    }
    const int topHeight = HeightOf(m_thumbTop);
    const int bottomHeight = HeightOf(m_thumbBottom);
    DrawImage(dc, m_thumbTop, 0, m_thumbY);
    if (m_thumbMiddle != nullptr) {
        for (int y = m_thumbY + topHeight; y < m_thumbY + m_thumbHeight - bottomHeight; ++y) {
            dc.DrawBitmap(*m_thumbMiddle, 0, y);
        }
    }
    DrawImage(dc, m_thumbBottom, 0, m_thumbY + m_thumbHeight - bottomHeight);
    DrawImage(dc, m_grip, 0, m_thumbY + (m_thumbHeight - HeightOf(m_grip)) / 2);
}

int CScrollbar::PageStep() const {
    return static_cast<int>(static_cast<int64_t>(GetHeight() - kPageMargin) * GetHeight() /
                            m_travel);
}

int CScrollbar::ThumbRowAt(int y) const {
    return std::clamp(y - m_grabOffset, 0, m_travel);
}

int CScrollbar::PositionOfRow(int row) const {
    // Rounded up, so that the thumb is drawn on the row it was taken to, not
    // a row above it.
    const int64_t product = static_cast<int64_t>(row) * m_contentLength;
    return static_cast<int>((product + m_travel - 1) / m_travel);
}

void CScrollbar::DrawThumbTo(int y) {
    const int row = ThumbRowAt(y);
    // Nothing moves while the finger stays on the row it last took the
    // thumb to: a tap on the thumb leaves the place as it was.
    if (row == m_fingerRow) {
        return;
    }
    m_fingerRow = row;
    Scroll(PositionOfRow(row));
}

CWidget* CScrollbar::OnMouse(int kind, int x, int y) {
    if (IsDisabled()) {
        return this;
    }
    const bool canMove = m_travel > 0;
    if (kind == kMousePressFirst) {
        OnPress(x, y, canMove);
        return this;
    }
    if (!m_dragging) {
        return this;
    }
    if (kind == kMouseMove) {
        if (canMove) {
            DrawThumbTo(y);
        }
        Invalidate(nullptr);
    } else if (kind == kMouseUp || kind == kMouseUpOutside) {
        if (canMove) {
            DrawThumbTo(y);
        }
        m_dragging = false;
    }
    return this;
}

// An arrow acts on the rows its picture is drawn on; the rows between them
// are the track's, those its pictures leave transparent included, as they
// look like the track. A press in the last thumb's height of the track at
// either end takes the view straight to that end: paging from there would
// bring the thumb under the finger short of the end, where a press on the
// thumb moves nothing.
void CScrollbar::OnPress(int x, int y, bool canMove) {
    const int trackEnd = GetHeight() - DownArrowHeight();
    if (y < m_upArrowEnd) {
        if (canMove) {
            Scroll(m_position - static_cast<int>(static_cast<int64_t>(kArrowStep) * m_scale *
                                                 GetHeight() / m_travel));
        }
    } else if (y >= trackEnd + m_downArrowTop) {
        Scroll(m_position + kArrowStep * m_scale);
    } else if (y < m_thumbY) {
        if (canMove) {
            Scroll(y < UpArrowHeight() + m_thumbHeight ? 0 : m_position - PageStep());
        }
    } else if (y >= m_thumbY + m_thumbHeight) {
        // The thumb's rows end above its top plus its height: the row there
        // is the track's.
        if (canMove) {
            Scroll(y >= trackEnd - m_thumbHeight ? m_contentLength : m_position + PageStep());
        }
    } else {
        m_dragging = true;
        m_pressX = x;
        m_grabOffset = y - m_thumbY + UpArrowHeight();
        m_fingerRow = ThumbRowAt(y);
        CaptureMouse();
    }
}
