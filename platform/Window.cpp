// The one top-level window: an SDL window at the emulated screen's size
// times the zoom, a software renderer and a texture of the screen's size
// that each present fills.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/CodePage.h"
#include "platform/Config.h"
#include "platform/GuiQueue.h"
#include "platform/Screen.h"
#include "platform/TestScript.h"
#include "platform/XErrors.h"

namespace platform {
namespace {

constexpr int kMaxZoom = 8;

HWND g_window = nullptr;    // GUI thread only
HWND g_captured = nullptr;  // GUI thread only

// The whole text must be a number from 1 to kMaxZoom: "3" gives 3, while "2x", "0" and "9" all
// fall back to 1.
int ZoomSetting() {
    const std::string text = GetConfig("ZOOM", "1");
    int zoom = 1;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), zoom);
    if (ec != std::errc() || end != text.data() + text.size() || zoom < 1 || zoom > kMaxZoom) {
        return 1;
    }
    return zoom;
}

// With a length of -1 the measured size includes the terminator: u"abc" measures 4, and the pop at
// the end leaves 3 bytes. A size of 1 is an empty text and 0 a failed conversion; both give an
// empty string.
std::string Utf8(const char16_t* text) {
    std::string out;
    const int size = WideCharToMultiByte(CP_UTF8, text, -1, nullptr, 0);
    if (size <= 1) {
        return out;
    }
    out.resize(size);
    WideCharToMultiByte(CP_UTF8, text, -1, out.data(), size);
    out.pop_back();  // the terminator
    return out;
}

bool StartVideo() {
    if (SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        return true;
    }
    // Whole-factor zoom keeps the pixels square and sharp.
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "0");
    // The software renderer draws straight into the window's own surface;
    // left to itself SDL would put an OpenGL renderer behind that surface,
    // which costs a second of start-up for a 240x320 picture.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    xerrors::KeepWindowGoneErrors();
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
}

// Frees in the reverse order of making, since a texture belongs to its renderer and a renderer to
// its window. The null tests let it clean up after a MakeSdl that stopped halfway, and the cleared
// pointers make a second call harmless.
void FreeSdl(NativeWindow& window) {
    if (window.texture != nullptr) {
        SDL_DestroyTexture(window.texture);
    }
    if (window.renderer != nullptr) {
        SDL_DestroyRenderer(window.renderer);
    }
    if (window.sdl != nullptr) {
        SDL_DestroyWindow(window.sdl);
    }
    window.texture = nullptr;
    window.renderer = nullptr;
    window.sdl = nullptr;
}

// On failure the parts already made stay in the window for the caller to release with FreeSdl.
// Only the SDL window is zoomed: 240x320 at zoom 2 opens 480x640, while the texture stays 240x320.
bool MakeSdl(NativeWindow& window, const char16_t* title, bool visible) {
    const Uint32 flags = visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    window.sdl =
        SDL_CreateWindow(Utf8(title).c_str(), SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                         window.width * window.zoom, window.height * window.zoom, flags);
    if (window.sdl == nullptr) {
        return false;
    }
    window.renderer = SDL_CreateRenderer(window.sdl, -1, SDL_RENDERER_SOFTWARE);
    if (window.renderer == nullptr) {
        return false;
    }
    // BGR24 is the byte order of the pictures PresentPixels is given, so rows are uploaded without
    // conversion.
    window.texture = SDL_CreateTexture(window.renderer, SDL_PIXELFORMAT_BGR24,
                                       SDL_TEXTUREACCESS_STREAMING, window.width, window.height);
    return window.texture != nullptr;
}

}  // namespace

namespace gui {

HWND CurrentWindow() {
    return g_window;
}

// False also while no video driver is running, when SDL returns null for the name.
bool VideoDriverSleeps() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr && std::strcmp(driver, "offscreen") != 0 &&
           std::strcmp(driver, "dummy") != 0;
}

void BringToFront(HWND window) {
    if (window->sdl != nullptr) {
        SDL_RestoreWindow(window->sdl);
        SDL_RaiseWindow(window->sdl);
    }
}

}  // namespace gui

HWND CreateWindowEx(const WindowParams& params) {
    if (g_window != nullptr || params.procedure == nullptr) {
        return nullptr;
    }
    if (!StartVideo()) {
        std::fprintf(stderr, "velotak: no display for the window: %s\n", SDL_GetError());
        return nullptr;
    }
    // Until release() below, the unique_ptr frees the structure on an early return; from then on
    // DestroyWindow deletes it.
    auto window = std::make_unique<NativeWindow>();
    window->procedure = params.procedure;
    window->userData = params.userData;
    window->width = params.width == CW_USEDEFAULT ? GetDeviceCaps(HORZRES) : params.width;
    window->height = params.height == CW_USEDEFAULT ? GetDeviceCaps(VERTRES) : params.height;
    window->zoom = ZoomSetting();
    if (window->width <= 0 || window->height <= 0 ||
        !MakeSdl(*window, params.title, (params.style & WS_VISIBLE) != 0)) {
        std::fprintf(stderr, "velotak: the window cannot be made: %s\n", SDL_GetError());
        FreeSdl(*window);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    // Set before WM_CREATE goes out, because the procedure may call functions such as
    // GetClientRect, which refuse a window that IsWindow does not know.
    g_window = window.release();
    gui::SetVideoUp(true);
    SDL_StartTextInput();
    if (g_window->procedure(g_window, WM_CREATE, 0, 0) == -1) {
        // A refused creation takes the normal way out, so the procedure also gets WM_DESTROY after
        // its -1.
        DestroyWindow(g_window);
        return nullptr;
    }
    return g_window;
}

// The procedure hears WM_DESTROY first, while the handle and the SDL objects still work.
// Everything the window is tied to is undone after that, and the structure is deleted once nothing
// here refers to it.
BOOL DestroyWindow(HWND window) {
    if (!IsWindow(window)) {
        return FALSE;
    }
    window->procedure(window, WM_DESTROY, 0, 0);
    // Has to happen while video still counts as up, or ReleaseCapture would skip giving the mouse
    // back to SDL.
    if (g_captured == window) {
        ReleaseCapture();
    }
    gui::ForgetWindow(window);
    // No wake of SDL's wait is sent once the window starts to go (the
    // watcher's thread ends here); one sent just before may reach the
    // server after the window, and its error changes nothing.
    gui::SetVideoUp(false);
    // Lives to the end of the function, so it also covers SDL_QuitSubSystem, where late errors can
    // still arrive.
    const xerrors::TearDown tearingDown;
    FreeSdl(*window);
    g_window = nullptr;
    delete window;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return TRUE;
}

// Compares addresses only, so a handle whose window has been deleted can still be asked about.
bool IsWindow(HWND window) {
    return window != nullptr && window == g_window;
}

void* GetWindowUserData(HWND window) {
    return IsWindow(window) ? window->userData : nullptr;
}

// Every command other than SW_HIDE shows the window, and the result tells whether the handle was
// valid, not whether the window was visible before.
BOOL ShowWindow(HWND window, int showCommand) {
    if (!IsWindow(window)) {
        return FALSE;
    }
    if (showCommand == SW_HIDE) {
        SDL_HideWindow(window->sdl);
    } else {
        SDL_ShowWindow(window->sdl);
    }
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    if (!IsWindow(window)) {
        return FALSE;
    }
    *rect = RECT{0, 0, window->width, window->height};
    return TRUE;
}

// The rectangle and the erase flag are ignored: the whole window is marked, and several calls
// before a paint add up to one mark.
BOOL InvalidateRect(HWND window, const RECT*, BOOL) {
    if (!IsWindow(window)) {
        return FALSE;
    }
    window->invalid = true;
    return TRUE;
}

BOOL UpdateWindow(HWND window) {
    if (!IsWindow(window)) {
        return FALSE;
    }
    if (window->invalid) {
        SendMessage(window, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL SetForegroundWindow(HWND window) {
    if (!IsWindow(window)) {
        return FALSE;
    }
    gui::BringToFront(window);
    return TRUE;
}

// An invalid or null window leaves the present capture as it is; ReleaseCapture is the way to end
// it.
HWND SetCapture(HWND window) {
    HWND previous = g_captured;
    if (IsWindow(window)) {
        g_captured = window;
        SDL_CaptureMouse(SDL_TRUE);  // not every driver can; the press already holds it
    }
    return previous;
}

BOOL ReleaseCapture() {
    if (g_captured == nullptr) {
        return FALSE;
    }
    g_captured = nullptr;
    if (gui::VideoUp()) {
        SDL_CaptureMouse(SDL_FALSE);
    }
    return TRUE;
}

// A picture whose size differs from the client area is dropped, since the texture is updated as a
// whole and would otherwise be read past the picture's end or filled with skewed rows.
void PresentPixels(HWND window, const std::uint8_t* first, int stride, int width, int height) {
    if (!IsWindow(window) || first == nullptr || width != window->width ||
        height != window->height) {
        return;
    }
    SDL_UpdateTexture(window->texture, nullptr, first, stride);
    SDL_RenderClear(window->renderer);
    // Null rectangles stretch the whole texture over the whole window, which is where the zoom is
    // applied.
    SDL_RenderCopy(window->renderer, window->texture, nullptr, nullptr);
    SDL_RenderPresent(window->renderer);
    // The test script gets the unscaled pixels, so what it sees does not depend on the zoom.
    testscript::OnPresent(first, stride, width, height);
}

}  // namespace platform
