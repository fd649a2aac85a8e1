#pragma once
// What the handheld's window would have received for one SDL event: taps,
// stylus moves and keys become the mouse and key messages of the window,
// typed text becomes WM_CHAR per UTF-16 unit. Coordinates are the emulated
// screen's (window pixels divided by the zoom, rounded down, so a point left
// of or above the window stays negative).
#include <SDL.h>

#include <vector>

#include "platform/Window.h"

namespace platform {

// The left button only: the stylus has one. Each press is WM_LBUTTONDOWN
// (the window class takes no double clicks), a move only while pressed.
// Window events: close becomes WM_CLOSE, exposure WM_PAINT, focus
// WM_ACTIVATE; SDL_QUIT is WM_CLOSE too. Nothing for anything else.
std::vector<MSG> TranslateSdlEvent(const SDL_Event& event, HWND window, int zoom);

// The virtual-key code of an SDL key, 0 for keys the handheld lacks.
WPARAM VirtualKeyFromSdl(SDL_Keycode key);

}  // namespace platform
