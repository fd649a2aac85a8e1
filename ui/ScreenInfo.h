#pragma once
// The screen's size and the layout scale that every layout size is
// multiplied by: 1 on small screens, 2 on double-density ones.
#include <cstdint>

struct ScreenInfo {
    int32_t width = 0;
    int32_t height = 0;
    int32_t widthMm = 0;
    int32_t heightMm = 0;
    int32_t dpiX = 0;
    int32_t dpiY = 0;
    int32_t scale = 1;

    // 0 portrait, 1 landscape, 2 nearly square.
    int GetScreenOrientation() const;
};

// Measures the screen now; the process-wide value below is measured once.
ScreenInfo MeasureScreenInfo();

const ScreenInfo& GetScreenInfo();
int GetScale();
int ScaleValue(int v);
int GetScreenOrientation();
