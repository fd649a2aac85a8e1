#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

constexpr mode_t kOwnerFile = S_IRUSR | S_IWUSR;
constexpr mode_t kOwnerFolder = S_IRWXU;

bool ReadExactly(int fd, uint8_t* out, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, out + done, size - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<size_t>(n);
    }
    uint8_t extra = 0;
    return read(fd, &extra, 1) == 0;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    size_t done = 0;
    while (done < size) {
        const ssize_t n = write(fd, data + done, size - done);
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

// rename() that fails with EEXIST instead of replacing what has the name.
bool RenameNoReplace(const std::string& from, const std::string& to) {
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) {
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS) {
        return false;
    }
    // A file system without the flag: a second link is made the same way.
    if (link(from.c_str(), to.c_str()) != 0) {
        return false;
    }
    unlink(from.c_str());
    return true;
}

// Takes every right of others away, and gives the owner none it lacked.
void KeepToOwner(int fd) {
    struct stat info {};
    if (fstat(fd, &info) == 0) {
        fchmod(fd, info.st_mode & kOwnerFile);
    }
}

void SyncFolder(const std::string& folder) {
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace

std::string NativeFolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
}

bool PreparePrivateFolder(const std::string& folder) {
    if (mkdir(folder.c_str(), kOwnerFolder) != 0 && errno != EEXIST) {
        return false;
    }
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return false;
    }
    // Only taken away: a folder its owner made read-only stays so.
    chmod(folder.c_str(), info.st_mode & kOwnerFolder);
    return true;
}

bool PreparePrivateFile(const std::string& file) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerFile);
    if (fd < 0) {
        return false;
    }
    KeepToOwner(fd);
    close(fd);
    return true;
}

PrivateRead ReadPrivateFile(const std::string& file, uint8_t* out, std::size_t size) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? PrivateRead::Missing : PrivateRead::Unusable;
    }
    KeepToOwner(fd);
    const bool read = ReadExactly(fd, out, size);
    close(fd);
    return read ? PrivateRead::Read : PrivateRead::Unusable;
}

bool CreatePrivateFile(const std::string& file, const uint8_t* data, std::size_t size) {
    // Written whole under a name of its own first: a process killed on the
    // way leaves that file behind, never a part of the file asked for.
    std::string pending = file + ".new-XXXXXX";
    const int fd = mkostemp(pending.data(), O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    fchmod(fd, kOwnerFile);
    const bool written = WriteAll(fd, data, size) && fsync(fd) == 0;
    close(fd);
    if (!written || !RenameNoReplace(pending, file)) {
        unlink(pending.c_str());
        return false;
    }
    SyncFolder(NativeFolderOf(file));
    return true;
}

bool MoveAside(const std::string& file, const std::string& suffix, std::string& aside) {
    for (int n = 1; n < 1000; ++n) {
        aside = file + suffix;
        if (n > 1) {
            aside += '-';
            aside += std::to_string(n);
        }
        if (RenameNoReplace(file, aside)) {
            SyncFolder(NativeFolderOf(file));
            return true;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    aside.clear();
    return false;
}

}  // namespace platform
