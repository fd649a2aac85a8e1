#pragma once
// Inside the platform: the GUI thread's message queue and its one window,
// shared by the window, the loop and the test script.
#include <SDL.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Window.h"

namespace platform {

struct NativeWindow {
    WNDPROC procedure = nullptr;
    void* userData = nullptr;
    int width = 0;  // the emulated screen
    int height = 0;
    int zoom = 1;
    bool invalid = false;
    SDL_Window* sdl = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
};

namespace gui {

// A second start asks for the window to come to the front.
constexpr UINT kRaiseRequest = 0x8001;

// The live window, or null (GUI thread).
HWND CurrentWindow();

// Posted messages, from any thread; posting wakes a sleeping loop.
void Post(const MSG& message);
void PostFront(const MSG& message);
bool TakePosted(MSG& message);
bool HasPosted();
// Drops what was posted to a window that is gone.
void ForgetWindow(HWND window);

// SDL's video is up: its events are read and its wait is used.
bool VideoUp();
// Reads every SDL event waiting into the queue (GUI thread).
void PumpSdl();
// Queues what one SDL event means for the window.
void QueueSdlEvent(const SDL_Event& event);
// Raises and restores the window (GUI thread).
void BringToFront(HWND window);
// True when the video driver has an outside event source that SDL can
// sleep on (a desktop); false for offscreen and dummy.
bool VideoDriverSleeps();
// Called from the window code when the video goes up or down.
void SetVideoUp(bool up);

}  // namespace gui
}  // namespace platform
