/*
 * Answers capability queries from the configured screen size. Each query parses the setting again
 * and derives density and physical size from it, so nothing is cached between calls.
 */
#include "platform/Screen.h"

#include "platform/Config.h"

#include <charconv>
#include <string>

namespace platform {
namespace {

struct ScreenSize {
    int width = 240;
    int height = 320;
};

bool ParseSide(const char* first, const char* last, int& out) {
    int value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    // Parsing must use up the whole side, so "320px" fails, as does the second part of
    // "240x320x2". The upper limit also keeps the products in Millimetres well within an int.
    if (ec != std::errc() || end != last || value <= 0 || value > 16384) {
        return false;
    }
    out = value;
    return true;
}

// A malformed setting falls back to the small portrait handheld.
ScreenSize ConfiguredSize() {
    const std::string text = GetConfig("SCREEN", "240x320");
    ScreenSize size;
    const auto cross = text.find_first_of("xX");
    if (cross == std::string::npos) {
        return size;
    }
    // Filled separately, so that a good width beside a bad height, as in "480xabc", still yields
    // the full 240x320 default.
    ScreenSize parsed;
    const char* begin = text.data();
    if (!ParseSide(begin, begin + cross, parsed.width) ||
        !ParseSide(begin + cross + 1, begin + text.size(), parsed.height)) {
        return size;
    }
    return parsed;
}

// Handheld screens of the small kind have about 96 dots per inch and the
// double-density ones about 192.
int DotsPerInch(const ScreenSize& size) {
    const int smaller = size.width < size.height ? size.width : size.height;
    return smaller < 480 ? 96 : 192;
}

int Millimetres(int pixels, int dpi) {
    // Rounds to the nearest millimetre at 25.4 per inch, in integers: 240 pixels at 96 dpi give
    // (60960 + 480) / 960 = 64, for an exact 63.5.
    return (pixels * 254 + dpi * 5) / (dpi * 10);
}

}  // namespace

int GetDeviceCaps(int index) {
    const ScreenSize size = ConfiguredSize();
    const int dpi = DotsPerInch(size);
    switch (index) {
        case HORZRES:
            return size.width;
        case VERTRES:
            return size.height;
        case HORZSIZE:
            return Millimetres(size.width, dpi);
        case VERTSIZE:
            return Millimetres(size.height, dpi);
        case LOGPIXELSX:
        case LOGPIXELSY:
            return dpi;
        default:
            return 0;
    }
}

}  // namespace platform
