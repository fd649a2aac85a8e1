#pragma once
// An ICQ contact's phone editor reached as the user reaches it, on the
// 240 x 320 screen: from the contact list through the contact's chat, its
// menu and "Дополнительно", each step waiting for what it shows. Places and
// colours measured on the program's own dumps.
#include <cstdint>

#include "tests/e2e/ProgramScript.h"

namespace programrun::phoneeditor {

constexpr Point kAccountButton{16, 14};
constexpr Point kChatMenuDot{212, 15};  // the chat's menu button is up
constexpr uint32_t kDotWhite = 0xFFFFFF;
constexpr Point kChatHeader{120, 20};  // opens the chat's menu
constexpr Point kMenuShade{120, 150};  // the menu is over the chat
constexpr uint32_t kMenuBlue = 0x173C6E;
constexpr Point kMore{60, 185};          // "Дополнительно"
constexpr Point kMoreMenuIcon{30, 160};  // "Удалить историю"'s icon: its menu is up
constexpr uint32_t kIconWhite = 0xF0F0F0;
constexpr Point kEditPhones{120, 32};  // "Редактировать телефоны..."
constexpr Point kEditorCorner{5, 5};   // the editor's title band is up
constexpr uint32_t kTitleBand = 0xEAF0F9;
constexpr Point kFields[] = {{120, 60}, {120, 100}, {120, 140}};
constexpr Point kSavePhones{60, 292};
constexpr Point kCancelPhones{180, 292};

// A screen shows its colours while it still slides in, and a tap on a
// sliding screen only ends the slide. A hand taps once the screen stands
// still: at this size a slide lasts its four planned beats of 100 ms,
// however late the loop's turns run.
constexpr int kSlideMs = 500;

// Waits up to ms for a screen that slides in, then for its slide's end.
inline Script& WaitForScreen(Script& script, Point at, uint32_t colour, int ms) {
    return script.WaitForColour(at, colour, ms).Wait(kSlideMs);
}

// From the list, the editor of the contact on row: each step waits up to
// screenMs for its screen.
inline Script& Open(Script& script, Point row, int screenMs) {
    WaitForScreen(script.Tap(row), kChatMenuDot, kDotWhite, screenMs);
    WaitForScreen(script.Tap(kChatHeader), kMenuShade, kMenuBlue, screenMs);
    WaitForScreen(script.Tap(kMore), kMoreMenuIcon, kIconWhite, screenMs);
    return WaitForScreen(script.Tap(kEditPhones), kEditorCorner, kTitleBand, screenMs);
}

}  // namespace programrun::phoneeditor
