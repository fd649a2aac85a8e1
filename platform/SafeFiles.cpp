/*
 * Replaces a file by writing a temporary one in the same folder, flushing it to disk and renaming
 * it over the target. PendingFile owns the descriptor and the temporary name, so each early return
 * also cleans up.
 */
#include "platform/SafeFiles.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "platform/Files.h"

namespace platform {
namespace {

// The temporary file until it takes the name over, removed unless it did.
class PendingFile {
public:
    explicit PendingFile(std::string folderPattern) : m_path(std::move(folderPattern)) {
        // mkstemp writes the chosen name over the X's, so m_path holds the real name from here on.
        m_fd = mkstemp(m_path.data());
    }
    ~PendingFile() {
        if (m_fd >= 0) {
            close(m_fd);
        }
        if (!m_renamed && m_fd >= 0) {
            unlink(m_path.c_str());
        }
    }
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    bool Opened() const { return m_fd >= 0; }
    bool WriteAll(const unsigned char* bytes, std::size_t size) {
        std::size_t done = 0;
        while (done < size) {
            ssize_t n = write(m_fd, bytes + done, size - done);
            // A signal interrupted the write before any byte went out, so it is tried again.
            if (n < 0 && errno == EINTR) {
                continue;
            }
            if (n <= 0) {
                return false;
            }
            // A write may take fewer bytes than asked; the loop goes on from there.
            done += static_cast<std::size_t>(n);
        }
        // Flushed before the rename, so the name does not pass to data that is still unwritten.
        return fsync(m_fd) == 0;
    }
    bool TakeName(const std::string& target) {
        m_renamed = rename(m_path.c_str(), target.c_str()) == 0;
        return m_renamed;
    }

private:
    std::string m_path;
    int m_fd = -1;
    bool m_renamed = false;
};

std::string FolderOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // For "/a" this is empty, and the slash the caller appends still leads to the root folder.
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

}  // namespace

bool ReplaceFileWhole(std::u16string_view path, const void* data, std::size_t size) {
    std::string native = ToNativePath(path);
    if (native.empty() || native.back() == '/') {
        return false;
    }
    // The same folder means the same file system in the usual case, which rename needs.
    PendingFile pending(FolderOf(native) + "/.velotak-XXXXXX");
    if (!pending.Opened()) {
        return false;
    }
    if (!pending.WriteAll(static_cast<const unsigned char*>(data), size)) {
        return false;
    }
    return pending.TakeName(native);
}

}  // namespace platform
