#pragma once
// Where the program file is: the executable that is running, wherever the
// program folder (VELOTAK_HOME) has been put; it is what a launcher must run.
#include <string>

namespace platform {

// Full path of the program file (UTF-16, '/' separators). Fills at most size
// units including the terminator; returns the units written without the
// terminator, which is size when the path was cut to fit (as on the handheld).
int GetModuleFileName(char16_t* buffer, int size);

}  // namespace platform
