/*
 * Translates one SDL event at a time into window messages, keeping no state between calls. The
 * result is a list because an event may yield nothing, one message or, for text, several. Key
 * presses and typed text arrive as separate SDL events, so a typed "a" gives WM_KEYDOWN with 'A'
 * from one and WM_CHAR with 'a' from the other. Each message carries the timestamp of its SDL
 * event.
 */
#include "platform/SdlInput.h"

#include <string.h>

#include "platform/CodePage.h"

namespace platform {
namespace {

int FloorDiv(int value, int zoom) {
    if (zoom <= 1) {
        return value;
    }
    // C++ division rounds towards zero, which would put -1 at zoom 2 onto pixel 0, inside the
    // window. Here it becomes -((1 + 1) / 2) = -1, and -3 becomes -2.
    return value >= 0 ? value / zoom : -((-value + zoom - 1) / zoom);
}

MSG Message(HWND window, UINT message, WPARAM wParam, LPARAM lParam, Uint32 time) {
    MSG m;
    m.hwnd = window;
    m.message = message;
    m.wParam = wParam;
    m.lParam = lParam;
    m.time = time;
    return m;
}

LPARAM Point(int x, int y, int zoom) {
    // Each coordinate is scaled before packing, since MAKELPARAM keeps just 16 bits of each: x in
    // the low half, y in the high half. A negative value must be read back as a signed 16-bit
    // number.
    return MAKELPARAM(FloorDiv(x, zoom), FloorDiv(y, zoom));
}

void AddText(std::vector<MSG>& out, HWND window, const char* text, Uint32 time) {
    char16_t units[SDL_TEXTINPUTEVENT_TEXT_SIZE];
    // The length is bounded by the size of SDL's array, so the scan stays inside it even without a
    // terminator.
    const int length = static_cast<int>(strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE));
    if (length == 0) {
        return;
    }
    // UTF-8 never needs more UTF-16 units than it has bytes, so a buffer with the same element
    // count is large enough.
    const int count =
        MultiByteToWideChar(CP_UTF8, text, length, units, SDL_TEXTINPUTEVENT_TEXT_SIZE);
    // A character beyond the basic plane, such as an emoji, takes two units and so arrives as two
    // WM_CHAR messages, high surrogate first.
    for (int i = 0; i < count; ++i) {
        out.push_back(Message(window, WM_CHAR, units[i], 1, time));
    }
}

void AddWindowEvent(std::vector<MSG>& out, HWND window, const SDL_WindowEvent& event) {
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            out.push_back(Message(window, WM_CLOSE, 0, 0, event.timestamp));
            break;
        case SDL_WINDOWEVENT_EXPOSED:
            out.push_back(Message(window, WM_PAINT, 0, 0, event.timestamp));
            break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
            out.push_back(Message(window, WM_ACTIVATE, WA_ACTIVE, 0, event.timestamp));
            break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
            out.push_back(Message(window, WM_ACTIVATE, WA_INACTIVE, 0, event.timestamp));
            break;
        default:
            break;
    }
}

}  // namespace

// Letters, digits and function keys are mapped by offset, as both sides number them consecutively.
// SDL names a letter key by its lower-case character and virtual keys use the upper-case one, so
// SDLK_c gives 'A' + 2 = 'C', whatever the shift state.
WPARAM VirtualKeyFromSdl(SDL_Keycode key) {
    if (key >= SDLK_a && key <= SDLK_z) {
        return 'A' + (key - SDLK_a);
    }
    if (key >= SDLK_0 && key <= SDLK_9) {
        return '0' + (key - SDLK_0);
    }
    if (key >= SDLK_F1 && key <= SDLK_F12) {
        return VK_F1 + (key - SDLK_F1);
    }
    switch (key) {
        case SDLK_BACKSPACE:
            return VK_BACK;
        case SDLK_TAB:
            return VK_TAB;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return VK_RETURN;
        case SDLK_ESCAPE:
            return VK_ESCAPE;
        case SDLK_SPACE:
            return VK_SPACE;
        case SDLK_PAGEUP:
            return VK_PRIOR;
        case SDLK_PAGEDOWN:
            return VK_NEXT;
        case SDLK_END:
            return VK_END;
        case SDLK_HOME:
            return VK_HOME;
        case SDLK_LEFT:
            return VK_LEFT;
        case SDLK_UP:
            return VK_UP;
        case SDLK_RIGHT:
            return VK_RIGHT;
        case SDLK_DOWN:
            return VK_DOWN;
        case SDLK_INSERT:
            return VK_INSERT;
        case SDLK_DELETE:
            return VK_DELETE;
        case SDLK_SLASH:
            return VK_OEM_2;
        // Left and right modifiers share one code, so the receiver cannot tell them apart.
        case SDLK_LSHIFT:
        case SDLK_RSHIFT:
            return VK_SHIFT;
        case SDLK_LCTRL:
        case SDLK_RCTRL:
            return VK_CONTROL;
        case SDLK_LALT:
        case SDLK_RALT:
            return VK_MENU;
        default:
            return 0;
    }
}

std::vector<MSG> TranslateSdlEvent(const SDL_Event& event, HWND window, int zoom) {
    std::vector<MSG> out;
    switch (event.type) {
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            if (event.button.button == SDL_BUTTON_LEFT) {
                const bool down = event.type == SDL_MOUSEBUTTONDOWN;
                out.push_back(
                    Message(window, down ? WM_LBUTTONDOWN : WM_LBUTTONUP, down ? MK_LBUTTON : 0,
                            Point(event.button.x, event.button.y, zoom), event.button.timestamp));
            }
            break;
        case SDL_MOUSEMOTION:
            // The state is a mask of the buttons held during the move; a drag with others held as
            // well still counts.
            if (event.motion.state & SDL_BUTTON_LMASK) {
                out.push_back(Message(window, WM_MOUSEMOVE, MK_LBUTTON,
                                      Point(event.motion.x, event.motion.y, zoom),
                                      event.motion.timestamp));
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // A code of 0 means no equivalent, and the event is dropped.
            if (WPARAM vk = VirtualKeyFromSdl(event.key.keysym.sym)) {
                const bool down = event.type == SDL_KEYDOWN;
                // Repeat count 1; bit 30 says the key was down before, 31 a release.
                LPARAM flags = 1 | (event.key.repeat ? (1 << 30) : 0);
                if (!down) {
                    // Bits 31 and 30 over a count of 1, since a released key was down before. A
                    // first press gives 1 and an automatic repeat 0x40000001.
                    flags = static_cast<LPARAM>(0xC0000001u);
                }
                out.push_back(
                    Message(window, down ? WM_KEYDOWN : WM_KEYUP, vk, flags, event.key.timestamp));
            }
            break;
        case SDL_TEXTINPUT:
            AddText(out, window, event.text.text, event.text.timestamp);
            break;
        case SDL_WINDOWEVENT:
            AddWindowEvent(out, window, event.window);
            break;
        case SDL_QUIT:
            // By default SDL follows the closing of its last window with SDL_QUIT, so one click
            // can arrive as two WM_CLOSE messages.
            out.push_back(Message(window, WM_CLOSE, 0, 0, event.quit.timestamp));
            break;
        default:
            break;
    }
    return out;
}

}  // namespace platform
