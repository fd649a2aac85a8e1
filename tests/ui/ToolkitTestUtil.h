#pragma once
// Helpers of the toolkit widget suites: plain-colour images, a widget
// painted alone into a surface of its own, and a vibration driver that
// records its pulses.
#include <cstring>
#include <vector>

#include "tests/ui/WidgetTestUtil.h"
#include "ui/CBmp.h"
#include "ui/IVibrator.h"

// A 24-bit image of one colour (0xRRGGBB).
inline CBmp* NewSolidImage(int w, int h, uint32_t rgb) {
    auto* image = new CBmp;
    BitmapFormat format;
    format.width = w;
    format.height = h;
    image->Create(format);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            image->SetPixel(x, y, rgb, false);
        }
    }
    return image;
}

// A surface of the given size, cleared to black.
inline void MakeSurface(CMemDC& dc, int w, int h) {
    BitmapFormat format;
    format.width = w;
    format.height = h;
    dc.Create(format);
    std::memset(dc.GetBuffer(), 0, dc.GetBufferSize());
}

// The widget (not in any tree) painted at its place into a black surface.
inline void PaintAlone(CWidget& widget, CMemDC& dc, int w, int h) {
    MakeSurface(dc, w, h);
    widget.Paint(dc);
}

inline bool SameRows(const CMemDC& a, const CMemDC& b) {
    if (a.GetWidth() != b.GetWidth() || a.GetHeight() != b.GetHeight()) {
        return false;
    }
    const size_t row = static_cast<size_t>(a.GetWidth()) * a.GetBytesPerPixel();
    for (int y = 0; y < a.GetHeight(); ++y) {
        if (std::memcmp(a.GetBuffer() + static_cast<size_t>(y) * a.GetStride(),
                        b.GetBuffer() + static_cast<size_t>(y) * b.GetStride(), row) != 0) {
            return false;
        }
    }
    return true;
}

class RecordingVibrator : public IVibrator {
public:
    RecordingVibrator() { SetVibrator(this); }
    ~RecordingVibrator() override { SetVibrator(nullptr); }
    void Vibrate(int kind) override { m_pulses.push_back(kind); }

    std::vector<int> m_pulses;
};
