#pragma once
// Writing a file whose name an outside party picks the contents of: the
// bytes go to a new file beside it, which then takes the name over. A link
// at that name is replaced, never followed, and no other file is emptied.
#include <cstddef>
#include <string_view>

namespace platform {

// True when the file at path holds exactly the bytes afterwards; on failure
// what stood at path is left as it was.
bool ReplaceFileWhole(std::u16string_view path, const void* data, std::size_t size);

}  // namespace platform
