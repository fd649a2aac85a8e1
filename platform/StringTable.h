#pragma once
// The program's string resources, built in: the texts loaded by id.

namespace platform {

// The text of a string resource, or null when the program has none by that id.
const char16_t* LoadStringResource(unsigned id);

}  // namespace platform
