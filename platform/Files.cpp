/*
 * Carries out file operations for callers that hold UTF-16 paths with backslashes. Each operation
 * first converts its path to UTF-8 with forward slashes, then makes the system call; a path that
 * converts to nothing is treated as a failure. Folders handed back to callers take the opposite
 * route and end in a backslash, so a file name can be appended directly. Results come back as a
 * bool or an error code, with no exceptions thrown for failed system calls.
 */
#include "platform/Files.h"

#include "platform/CodePage.h"
#include "platform/Config.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace platform {
namespace {

// Converts in two passes: the first call has no buffer and only returns the length, the second
// fills a string of that size. The converter counts in int, so longer input gives an empty string,
// just as empty or unconvertible input does.
std::u16string Utf8ToWide(std::string_view text) {
    if (text.empty() || text.size() > INT_MAX) {
        return {};
    }
    int units =
        MultiByteToWideChar(CP_UTF8, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::u16string wide(static_cast<size_t>(units > 0 ? units : 0), u'\0');
    if (units > 0) {
        MultiByteToWideChar(CP_UTF8, text.data(), static_cast<int>(text.size()), wide.data(),
                            units);
    }
    return wide;
}

std::string WideToUtf8(std::u16string_view text) {
    // A UTF-16 unit needs at most three UTF-8 bytes, so a quarter of INT_MAX keeps the byte count
    // within int.
    if (text.empty() || text.size() > INT_MAX / 4) {
        return {};
    }
    int bytes =
        WideCharToMultiByte(CP_UTF8, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::string narrow(static_cast<size_t>(bytes > 0 ? bytes : 0), '\0');
    if (bytes > 0) {
        WideCharToMultiByte(CP_UTF8, text.data(), static_cast<int>(text.size()), narrow.data(),
                            bytes);
    }
    return narrow;
}

std::string ExecutableFolder() {
    char buffer[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) {
        return ".";
    }
    // readlink adds no terminator, so the string is built from the returned length.
    std::string path(buffer, static_cast<size_t>(n));
    size_t slash = path.rfind('/');
    // "/opt/app/prog" gives "/opt/app", while "/prog" keeps its slash and gives "/".
    return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

// Owns one descriptor and closes it on every way out of the scope. Copying is deleted because two
// owners would close the same number twice; a negative value from a failed open is held but not
// closed.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::string ToNativePath(std::u16string_view path) {
    std::string native = WideToUtf8(path);
    // Replacing single bytes is sound here, since a byte of a multi-byte UTF-8 sequence is never
    // below 0x80.
    for (char& ch : native) {
        if (ch == '\\') {
            ch = '/';
        }
    }
    return native;
}

std::u16string FromNativePath(std::string_view path) {
    std::u16string wide = Utf8ToWide(path);
    for (char16_t& ch : wide) {
        if (ch == u'/') {
            ch = u'\\';
        }
    }
    return wide;
}

// The key is looked up as VELOTAK_HOME, not as the user's HOME; without it the executable's own
// folder serves.
std::string GetProgramFolderNative() {
    std::string folder = GetConfig("HOME", "");
    return folder.empty() ? ExecutableFolder() : folder;
}

std::u16string GetProgramFolder() {
    std::u16string wide = FromNativePath(GetProgramFolderNative());
    if (wide.empty() || wide.back() != u'\\') {
        wide.push_back(u'\\');
    }
    return wide;
}

uint32_t ProbePath(std::u16string_view path) {
    std::string native = ToNativePath(path);
    if (native.empty()) {
        return ERROR_PATH_NOT_FOUND;
    }
    struct stat info {};
    if (stat(native.c_str(), &info) == 0) {
        return ERROR_SUCCESS;
    }
    // Something on the way to the file exists but is not a folder.
    if (errno == ENOTDIR) {
        return ERROR_PATH_NOT_FOUND;
    }
    if (errno != ENOENT) {
        return errno == EACCES ? ERROR_ACCESS_DENIED : ERROR_GEN_FAILURE;
    }
    // Missing: the file itself, or a folder on the way to it.
    size_t slash = native.find_last_of('/');
    std::string parent =
        slash == std::string::npos ? "." : native.substr(0, slash == 0 ? 1 : slash);
    struct stat parentInfo {};
    // The parent decides between the two answers: for "/a/x" a folder at "/a" means only the file
    // is missing, otherwise the path is. A bare name is checked against the current folder.
    if (stat(parent.c_str(), &parentInfo) == 0 && S_ISDIR(parentInfo.st_mode)) {
        return ERROR_FILE_NOT_FOUND;
    }
    return ERROR_PATH_NOT_FOUND;
}

bool CanOpenReadWrite(std::u16string_view path, bool foldersToo) {
    std::string native = ToNativePath(path);
    if (native.empty()) {
        return false;
    }
    struct stat info {};
    if (stat(native.c_str(), &info) != 0) {
        return false;
    }
    // A folder cannot be opened for writing, so its permissions are asked for instead; a file is
    // really opened below.
    if (S_ISDIR(info.st_mode)) {
        return foldersToo && access(native.c_str(), R_OK | W_OK | X_OK) == 0;
    }
    // Without O_CREAT the test never makes a file. O_NOCTTY keeps a terminal from becoming the
    // controlling one, and O_NONBLOCK keeps the open from waiting on a device.
    Descriptor fd(open(native.c_str(), O_RDWR | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    return fd.get() >= 0;
}

std::u16string GetTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::u16string folder = FromNativePath(tmp != nullptr && *tmp != 0 ? tmp : "/tmp");
    if (folder.empty() || folder.back() != u'\\') {
        folder.push_back(u'\\');
    }
    return folder;
}

// Makes one level only, open to the owner alone. An existing folder counts as failure, as does a
// missing parent.
bool CreateFolder(std::u16string_view path) {
    std::string native = ToNativePath(path);
    return !native.empty() && mkdir(native.c_str(), 0700) == 0;
}

bool DeleteFilePath(std::u16string_view path) {
    std::string native = ToNativePath(path);
    return !native.empty() && unlink(native.c_str()) == 0;
}

bool WriteFileBytes(std::u16string_view path, const void* data, std::size_t size, WriteMode mode) {
    std::string native = ToNativePath(path);
    if (native.empty()) {
        return false;
    }
    int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY;
    // OpenAlways does not truncate: three bytes written over a ten-byte file leave its last seven
    // in place. TruncateExisting leaves out O_CREAT and so fails when the file is missing.
    if (mode == WriteMode::OpenAlways) {
        flags |= O_CREAT;
    } else if (mode == WriteMode::TruncateExisting) {
        flags |= O_TRUNC;
    } else {
        flags |= O_CREAT | O_TRUNC;
    }
    Descriptor fd(open(native.c_str(), flags, 0600));
    if (fd.get() < 0) {
        return false;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t done = 0;
    // A write may take only part of the data, so the loop goes on from what is done, and an
    // interrupted call is retried. On another error the bytes already written stay in the file.
    // With size 0 the file is still opened, created or truncated as the mode says.
    while (done < size) {
        ssize_t n = write(fd.get(), bytes + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool IsNoRoomError(int systemError) {
    return systemError == ENOSPC || systemError == EDQUOT;
}

// Counts the blocks open to ordinary users, not the reserve kept for root: 1000 blocks of 4096
// bytes give 4096000. On failure *bytes is left as it was.
bool FreeBytesAt(const std::string& nativePath, uint64_t* bytes) {
    struct statvfs fs {};
    if (statvfs(nativePath.c_str(), &fs) != 0) {
        return false;
    }
    *bytes = static_cast<uint64_t>(fs.f_bavail) * static_cast<uint64_t>(fs.f_frsize);
    return true;
}

}  // namespace platform
