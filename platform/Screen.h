#pragma once
// The device capabilities of the emulated handheld screen. Its size comes
// from the configuration (VELOTAK_SCREEN, "WIDTHxHEIGHT", default 240x320),
// never from the desktop the program happens to run on.

namespace platform {

// Capability indices, numbered as the handheld system numbers them.
constexpr int HORZSIZE = 4;     // width in millimetres
constexpr int VERTSIZE = 6;     // height in millimetres
constexpr int HORZRES = 8;      // width in pixels
constexpr int VERTRES = 10;     // height in pixels
constexpr int LOGPIXELSX = 88;  // dots per inch across
constexpr int LOGPIXELSY = 90;  // dots per inch down

// The value of one capability of the screen, read from the configuration at
// each call; 0 for an index that is not one of the above.
int GetDeviceCaps(int index);

}  // namespace platform
