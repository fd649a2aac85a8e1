#pragma once
// The program's entry: one copy per program folder, the main window, its
// loop; and what happens when memory runs out.
#include "platform/Window.h"

namespace platform {
struct InstanceTag;
using HINSTANCE = InstanceTag*;
}  // namespace platform

// Returns the exit code: what the loop ended with, 0 when another copy
// already runs (its window is brought to the front instead), 1 when no
// window can be made (no display).
int WinMain(platform::HINSTANCE instance, platform::HINSTANCE previous, const char16_t* commandLine,
            int showCommand);

// The handler of failed memory requests: the first call tells the user in a
// message box and ends the process with exit code 1; a call while that box
// is up makes the request fail at once.
void OnOutOfMemory();
