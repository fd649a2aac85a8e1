#pragma once
// A script mode for tests and the start-up benchmark, off unless
// VELOTAK_TEST_SCRIPT names a file. Its commands, one a line, run whenever
// the loop would sleep, once the first frame is shown; coordinates are the
// emulated screen's and go in as real SDL events:
//
//   tap X Y | press X Y | move X Y | release X Y
//   key NAME          SDL key name ("Return", "Left", "A"), down and up
//   text UTF-8        typed text
//   wait MS           lets the loop run on for MS milliseconds
//   dump PATH         the last shown picture as a binary PPM
//   wait-raise MS     until a second start raised the window (else exit 3)
//   wait-colour X Y RRGGBB MS
//                     until the picture shown has that colour at the point
//                     (else exit 3)
//   close             the window's close button
//   live              from here on each command also runs while the loop
//                     has work waiting and does not sleep (a flood keeps a
//                     session's event set), at the loop's first look once
//                     its time has come, as a hand's taps come
//
// It tells stdout "first-frame" at the first picture shown, "raised" when
// a second start raised the window, "dumped PATH" after each dump and
// "colour X Y MS" when an awaited colour showed, MS after it was awaited.
#include <cstdint>

#include "platform/Window.h"

namespace platform::testscript {

bool Active();
// Runs what is due. 0 when it queued input, the milliseconds until it
// wants to run again, or -1 when it has nothing left or must wait for the
// first frame.
int Step(HWND window);
// At every look of the loop, busy or not: Step once the script went live.
void StepLive(HWND window);
void OnPresent(const std::uint8_t* first, int stride, int width, int height);
void OnRaised();

}  // namespace platform::testscript
