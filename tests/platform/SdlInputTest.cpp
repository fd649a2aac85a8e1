// What one SDL event becomes for the main window.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/SdlInput.h"

namespace {

using namespace platform;

// A made-up handle: the test only compares it with the hwnd of the messages it gets back.
HWND const kWindow = reinterpret_cast<HWND>(0x1000);

SDL_Event Button(Uint32 type, Uint8 button, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    e.button.x = x;
    e.button.y = y;
    return e;
}

// The state is the mask of buttons held during the move: zero makes a hover, SDL_BUTTON_LMASK a
// drag.
SDL_Event Motion(Uint32 state, int x, int y) {
    SDL_Event e{};
    e.type = SDL_MOUSEMOTION;
    e.motion.state = state;
    e.motion.x = x;
    e.motion.y = y;
    return e;
}

SDL_Event Key(Uint32 type, SDL_Keycode key) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = key;
    return e;
}

// SDL_strlcpy cuts the text to the event's fixed array and ends it with a zero, so a test text has
// to be short enough to fit whole.
SDL_Event Text(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    SDL_strlcpy(e.text.text, utf8, sizeof(e.text.text));
    return e;
}

SDL_Event Window(Uint8 what) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.event = what;
    return e;
}

struct Out {
    UINT message;
    WPARAM wParam;
    int x;  // the point of mouse messages, read signed
    int y;
};

// One event, the zoom it is translated at and the messages it must give, in order. An empty list
// means the event is dropped.
struct Case {
    const char* name;
    SDL_Event event;
    int zoom;
    std::vector<Out> expected;
};

// Points are divided by the zoom and rounded down. At zoom 2 a release at 61, 81 lands on 30, 40;
// at zoom 3 an x of -1 gives -1 and a y of -7 gives -3, where plain C++ division would give 0 and
// -2. Letter keys are expected as capitals, and text gives one WM_CHAR for each UTF-16 unit.
TEST(SdlInput, EventsBecomeTheWindowMessagesOfTheHandheld) {
    const std::vector<Case> cases = {
        {"press",
         Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_LEFT, 30, 40),
         1,
         {{WM_LBUTTONDOWN, MK_LBUTTON, 30, 40}}},
        {"release zoomed",
         Button(SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT, 61, 81),
         2,
         {{WM_LBUTTONUP, 0, 30, 40}}},
        {"right button", Button(SDL_MOUSEBUTTONDOWN, SDL_BUTTON_RIGHT, 30, 40), 1, {}},
        {"hover", Motion(0, 5, 5), 1, {}},
        {"drag", Motion(SDL_BUTTON_LMASK, 5, 6), 1, {{WM_MOUSEMOVE, MK_LBUTTON, 5, 6}}},
        // A captured drag past the edges stays negative, rounded down.
        {"drag past left",
         Motion(SDL_BUTTON_LMASK, -1, 10),
         3,
         {{WM_MOUSEMOVE, MK_LBUTTON, -1, 3}}},
        {"drag past top", Motion(SDL_BUTTON_LMASK, 7, -7), 3, {{WM_MOUSEMOVE, MK_LBUTTON, 2, -3}}},
        {"letter", Key(SDL_KEYDOWN, SDLK_q), 1, {{WM_KEYDOWN, 'Q', 0, 0}}},
        {"digit up", Key(SDL_KEYUP, SDLK_7), 1, {{WM_KEYUP, '7', 0, 0}}},
        {"enter", Key(SDL_KEYDOWN, SDLK_RETURN), 1, {{WM_KEYDOWN, VK_RETURN, 0, 0}}},
        {"arrow", Key(SDL_KEYDOWN, SDLK_LEFT), 1, {{WM_KEYDOWN, VK_LEFT, 0, 0}}},
        {"backspace", Key(SDL_KEYDOWN, SDLK_BACKSPACE), 1, {{WM_KEYDOWN, VK_BACK, 0, 0}}},
        {"no such key", Key(SDL_KEYDOWN, SDLK_AUDIOPLAY), 1, {}},
        {"cyrillic text", Text("жд"), 1, {{WM_CHAR, u'ж', 0, 0}, {WM_CHAR, u'д', 0, 0}}},
        // Beyond the basic plane: two UTF-16 units.
        {"surrogates",
         Text("\xF0\x9F\x98\x80"),
         1,
         {{WM_CHAR, 0xD83D, 0, 0}, {WM_CHAR, 0xDE00, 0, 0}}},
        {"close button", Window(SDL_WINDOWEVENT_CLOSE), 1, {{WM_CLOSE, 0, 0, 0}}},
        {"exposed", Window(SDL_WINDOWEVENT_EXPOSED), 1, {{WM_PAINT, 0, 0, 0}}},
        {"focus", Window(SDL_WINDOWEVENT_FOCUS_GAINED), 1, {{WM_ACTIVATE, WA_ACTIVE, 0, 0}}},
        {"focus lost", Window(SDL_WINDOWEVENT_FOCUS_LOST), 1, {{WM_ACTIVATE, WA_INACTIVE, 0, 0}}},
    };
    for (const Case& c : cases) {
        const std::vector<MSG> got = TranslateSdlEvent(c.event, kWindow, c.zoom);
        // This has to be an ASSERT: the loop below indexes expected by the size of got.
        ASSERT_EQ(got.size(), c.expected.size()) << c.name;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].hwnd, kWindow) << c.name;
            EXPECT_EQ(got[i].message, c.expected[i].message) << c.name;
            EXPECT_EQ(got[i].wParam, c.expected[i].wParam) << c.name;
            // The point is packed with x in the low word and y in the high word. A y of -3 travels
            // as 0xFFFD, and the cast to int16_t turns it back into -3.
            const auto point = static_cast<WPARAM>(got[i].lParam);
            // The mouse messages used here are numbered from WM_MOUSEMOVE up and the key, text and
            // window messages lie below it. For those lParam is not checked, and the zeros in the
            // table are only filler.
            if (c.expected[i].message >= WM_MOUSEMOVE) {
                EXPECT_EQ(static_cast<int16_t>(LOWORD(point)), c.expected[i].x) << c.name;
                EXPECT_EQ(static_cast<int16_t>(HIWORD(point)), c.expected[i].y) << c.name;
            }
        }
    }
}

}  // namespace
