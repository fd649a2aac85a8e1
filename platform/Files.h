#pragma once
// The file system as the program sees it. The program writes paths as UTF-16
// with '\' between folders; on disk they are UTF-8 with '/'. The program
// folder is the executable's folder, or VELOTAK_HOME when that is set.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

constexpr uint32_t ERROR_SUCCESS = 0;
constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;
constexpr uint32_t ERROR_GEN_FAILURE = 31;

// The program's path form to the form on disk, and back.
std::string ToNativePath(std::u16string_view path);
std::u16string FromNativePath(std::string_view path);

// The program folder: VELOTAK_HOME when set, else the executable's folder.
// On disk as it is, and in the program's form ending in '\'.
std::string GetProgramFolderNative();
std::u16string GetProgramFolder();

// ERROR_SUCCESS when the path names a file or folder; ERROR_FILE_NOT_FOUND
// when its folder exists but it does not; ERROR_PATH_NOT_FOUND when a folder
// on the way is missing; another code for anything else (no access, ...).
uint32_t ProbePath(std::u16string_view path);

// True when the file (or, with foldersToo, the folder) opens for reading and
// writing; nothing is created.
bool CanOpenReadWrite(std::u16string_view path, bool foldersToo);

// The folder for temporary files in the program's form, ending in '\'.
std::u16string GetTempFolder();

// Creates one folder (its parent must exist); false when that fails.
bool CreateFolder(std::u16string_view path);

// Deletes a file; false when that fails.
bool DeleteFilePath(std::u16string_view path);

// Where a write starts: over the old bytes of a file that may be new, or
// into an existing file emptied first.
enum class WriteMode { OpenAlways, TruncateExisting, CreateAlways };

// Writes the bytes at the start of the file; true when all were written.
bool WriteFileBytes(std::u16string_view path, const void* data, std::size_t size, WriteMode mode);

// True when the system's error number of a failed write says there is no
// room: the disk, or the user's share of it, is full.
bool IsNoRoomError(int systemError);

// The bytes the file system that holds the path (on disk) still gives this
// user; false when that cannot be told.
bool FreeBytesAt(const std::string& nativePath, uint64_t* bytes);

}  // namespace platform
