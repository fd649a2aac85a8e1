/*
 * Converts caption and text to UTF-8 in stack buffers, then shows them in an SDL box if there
 * seems to be a display. Without one, or when SDL reports failure, the same buffers go to standard
 * error. The result is IDOK either way.
 */
#include "platform/MessageBox.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/GuiQueue.h"

namespace platform {
namespace {

constexpr int kTextBytes = 2048;

bool NamesNoDisplay(const char* driver) {
    return driver != nullptr &&
           (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0);
}

bool HasDisplay() {
    // Once video is up, the driver SDL chose decides; before that only the environment can tell.
    if (gui::VideoUp()) {
        return !NamesNoDisplay(SDL_GetCurrentVideoDriver());
    }
    if (NamesNoDisplay(std::getenv("SDL_VIDEODRIVER"))) {
        return false;
    }
    return std::getenv("DISPLAY") != nullptr || std::getenv("WAYLAND_DISPLAY") != nullptr;
}

Uint32 SdlFlags(UINT type) {
    // 0x30 contains the bit of 0x10, so the icon field is compared whole, not bit by bit.
    switch (type & 0xF0) {
        case MB_ICONERROR:
            return SDL_MESSAGEBOX_ERROR;
        case MB_ICONWARNING:
            return SDL_MESSAGEBOX_WARNING;
        default:
            return SDL_MESSAGEBOX_INFORMATION;
    }
}

// Converts into a fixed buffer, cut at its end; the result is terminated.
void ToUtf8(const char16_t* text, char (&out)[kTextBytes]) {
    int units = 0;
    // A UTF-16 unit takes at most 3 bytes in UTF-8, so 2048 / 4 = 512 units need at most 1536 and
    // fit.
    while (text[units] != 0 && units < kTextBytes / 4) {
        ++units;
    }
    const int bytes = WideCharToMultiByte(CP_UTF8, text, units, out, kTextBytes - 1);
    out[bytes > 0 ? bytes : 0] = 0;
}

void WriteAll(const char* text) {
    std::size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = write(STDERR_FILENO, text, left);
        if (written <= 0) {
            return;
        }
        text += written;
        left -= static_cast<std::size_t>(written);
    }
}

}  // namespace

int MessageBox(HWND owner, const char16_t* text, const char16_t* caption, UINT type) {
    char captionUtf8[kTextBytes];
    char textUtf8[kTextBytes];
    ToUtf8(caption != nullptr ? caption : u"", captionUtf8);
    ToUtf8(text != nullptr ? text : u"", textUtf8);
    SDL_Window* parent = IsWindow(owner) ? owner->sdl : nullptr;
    if (HasDisplay() &&
        SDL_ShowSimpleMessageBox(SdlFlags(type), captionUtf8, textUtf8, parent) == 0) {
        return IDOK;
    }
    WriteAll(captionUtf8);
    WriteAll(": ");
    WriteAll(textUtf8);
    WriteAll("\n");
    return IDOK;
}

}  // namespace platform
