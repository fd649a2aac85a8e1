#pragma once
// The system message box: SDL's on a desktop; without a display (no desktop,
// or the offscreen and dummy video drivers) the caption and text go to
// standard error instead. Blocks until the user closes it.
#include "platform/Window.h"

namespace platform {

constexpr UINT MB_OK = 0x00;
constexpr UINT MB_ICONERROR = 0x10;
// The stop sign: the same icon as the error one.
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONWARNING = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr int IDOK = 1;

// IDOK. Allocates nothing when it falls back to standard error, so that it
// can still speak when memory has run out.
int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type);

}  // namespace platform
