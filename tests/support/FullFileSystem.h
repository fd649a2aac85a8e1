// A real file system with no room left (or mounted read-only), for what a
// full disk does that the injected one (FullDisk.h) does not: SQLite's
// shared memory beside a file in WAL mode cannot grow either, and the open
// fails there. A small tmpfs is mounted over a folder in a mount namespace
// of the process's own, which goes, mount and all, when the process ends;
// so the mount is made only in a child process that runs the test's body
// (RunWithOwnMounts).
#pragma once

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace testsupport {

namespace detail {

// Mounts of this process's own, none of them seen by the rest of the machine.
inline bool UseOwnMounts() {
    return unshare(CLONE_NEWNS) == 0 &&
           mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

inline bool MountSmallTmpfs(const std::string& folder, std::size_t bytes) {
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0700";
    return mount("tmpfs", folder.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) == 0;
}

}  // namespace detail

// Whether a process here may have mounts of its own: tried once in a child
// that mounts a tmpfs and ends. False (the test skips) in a sandbox that
// forbids it.
inline bool CanMountFileSystems() {
    static const bool can = [] {
        char pattern[] = "/tmp/velotak-mount-XXXXXX";
        if (mkdtemp(pattern) == nullptr) {
            return false;
        }
        const pid_t child = fork();
        if (child == 0) {
            _exit(detail::UseOwnMounts() && detail::MountSmallTmpfs(pattern, 65536) ? 0 : 1);
        }
        int status = 0;
        const bool mounted = child > 0 && waitpid(child, &status, 0) == child &&
                             WIFEXITED(status) && WEXITSTATUS(status) == 0;
        rmdir(pattern);
        return mounted;
    }();
    return can;
}

// Runs the body in a child process with mounts of its own; the test fails
// when the body did.
inline void RunWithOwnMounts(const std::function<void()>& body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            // What the body's checks report reaches the parent's test log.
            dup2(STDERR_FILENO, STDOUT_FILENO);
            if (!detail::UseOwnMounts()) {
                std::fprintf(stderr, "no mounts of its own: errno %d\n", errno);
                std::exit(2);
            }
            body();
            std::exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

// A tmpfs of the given size over the folder (made when missing), in a
// process with mounts of its own; unmounted when this goes.
class FullFileSystem {
public:
    FullFileSystem(const std::string& folder, std::size_t bytes) : m_folder(folder) {
        std::filesystem::create_directories(folder);
        m_mounted = detail::MountSmallTmpfs(folder, bytes);
    }
    ~FullFileSystem() {
        if (m_mounted) {
            umount2(m_folder.c_str(), MNT_DETACH);
        }
    }
    FullFileSystem(const FullFileSystem&) = delete;
    FullFileSystem& operator=(const FullFileSystem&) = delete;

    bool Mounted() const { return m_mounted; }

    // Takes what room is left with one file, as another program would; true
    // when the file system then refuses even one more byte.
    bool Fill() {
        const int fd = open((m_folder + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0) {
            return false;
        }
        const std::vector<char> block(4096, '\x5A');
        for (std::size_t size = block.size(); size > 0; size /= 2) {
            while (write(fd, block.data(), size) == static_cast<ssize_t>(size)) {
            }
        }
        close(fd);
        const std::string probe = m_folder + "/probe";
        const int more = open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const bool full = more < 0 || write(more, "x", 1) != 1;
        if (more >= 0) {
            close(more);
            unlink(probe.c_str());
        }
        return full;
    }

    // Gives back the room Fill took.
    bool MakeRoom() { return unlink((m_folder + "/filler").c_str()) == 0; }

    // The file system mounted read-only, as a card whose switch is set, and
    // writable again.
    bool SetReadOnly(bool readOnly) {
        const unsigned long flags = MS_REMOUNT | MS_NOSUID | MS_NODEV | (readOnly ? MS_RDONLY : 0);
        return mount(nullptr, m_folder.c_str(), nullptr, flags, nullptr) == 0;
    }

private:
    std::string m_folder;
    bool m_mounted = false;
};

}  // namespace testsupport
