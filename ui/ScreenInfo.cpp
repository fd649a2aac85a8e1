/*
 * Measures the screen on first use and keeps that one result, from which the free functions take
 * the scale and orientation.
 */
#include "ui/ScreenInfo.h"

#include "platform/Screen.h"

int ScreenInfo::GetScreenOrientation() const {
    // The margin is 10 scaled pixels: at scale 2, 1080 by 1100 returns 2, since 1080 + 20 is not
    // below 1100.
    if (width + 10 * scale < height) {
        return 0;
    }
    if (height < width - 10 * scale) {
        return 1;
    }
    return 2;
}

ScreenInfo MeasureScreenInfo() {
    ScreenInfo info;
    info.width = platform::GetDeviceCaps(platform::HORZRES);
    info.height = platform::GetDeviceCaps(platform::VERTRES);
    info.widthMm = platform::GetDeviceCaps(platform::HORZSIZE);
    info.heightMm = platform::GetDeviceCaps(platform::VERTSIZE);
    info.dpiX = platform::GetDeviceCaps(platform::LOGPIXELSX);
    info.dpiY = platform::GetDeviceCaps(platform::LOGPIXELSY);
    const int smaller = info.width < info.height ? info.width : info.height;
    // Uses the smaller side, so swapping width and height keeps the scale; exactly 480 already
    // gives 2.
    info.scale = smaller < 480 ? 1 : 2;
    return info;
}

const ScreenInfo& GetScreenInfo() {
    // Initialised on the first call only, so later resolution or rotation changes don't show here.
    static const ScreenInfo info = MeasureScreenInfo();
    return info;
}

int GetScale() {
    return GetScreenInfo().scale;
}

int ScaleValue(int v) {
    return v * GetScale();
}

int GetScreenOrientation() {
    return GetScreenInfo().GetScreenOrientation();
}
