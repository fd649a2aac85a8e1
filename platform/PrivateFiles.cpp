#include "platform/PrivateFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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
    chmod(folder.c_str(), kOwnerFolder);
    return true;
}

bool PreparePrivateFile(const std::string& file) {
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, kOwnerFile);
    if (fd < 0) {
        return false;
    }
    fchmod(fd, kOwnerFile);
    close(fd);
    return true;
}

PrivateRead ReadPrivateFile(const std::string& file, uint8_t* out, std::size_t size) {
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        return errno == ENOENT ? PrivateRead::Missing : PrivateRead::Unusable;
    }
    fchmod(fd, kOwnerFile);
    const bool read = ReadExactly(fd, out, size);
    close(fd);
    return read ? PrivateRead::Read : PrivateRead::Unusable;
}

bool CreatePrivateFile(const std::string& file, const uint8_t* data, std::size_t size) {
    const int fd =
        open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, kOwnerFile);
    if (fd < 0) {
        return false;
    }
    const bool written = WriteAll(fd, data, size) && fsync(fd) == 0;
    close(fd);
    if (!written) {
        unlink(file.c_str());
        return false;
    }
    SyncFolder(NativeFolderOf(file));
    return true;
}

}  // namespace platform
