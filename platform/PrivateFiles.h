#pragma once
// Files only the user may read: the database and the key that opens the
// stored passwords. Paths are in the form on disk (see Files.h).
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {

// The folder part of a path on disk ("." when it has none).
std::string NativeFolderOf(const std::string& path);

// Creates the folder when it is missing and makes it the owner's only; false
// when it cannot be made or is not a folder (a link to one is refused).
bool PreparePrivateFolder(const std::string& folder);

// Creates the file when it is missing and makes it the owner's only; false
// when it cannot be opened (a link is refused).
bool PreparePrivateFile(const std::string& file);

enum class PrivateRead { Read, Missing, Unusable };

// Reads a file that must hold exactly size bytes, making it the owner's only
// on the way.
PrivateRead ReadPrivateFile(const std::string& file, uint8_t* out, std::size_t size);

// Creates a new file (never over an existing one) that only the owner may
// read, with the bytes made durable, folder entry included. The file appears
// whole or not at all, even when the process dies on the way.
bool CreatePrivateFile(const std::string& file, const uint8_t* data, std::size_t size);

// Renames the file (or whatever stands at its name) to the first free name
// of file + suffix, file + suffix + "-2", ..., never over another file; aside
// is the name it got. False when it cannot be moved.
bool MoveAside(const std::string& file, const std::string& suffix, std::string& aside);

}  // namespace platform
