/*
 * Decides by a file lock whether this process is the first in its folder, and lets later ones
 * signal it over a Unix socket. The constructor takes the lock, binds the socket and starts a
 * thread on Listen, which passes accepted connections to Serve. RaiseFirst is the client end of
 * that exchange: one byte 'R', answered by 'K'. Both ends hash the same folder path into the
 * socket name, so they must resolve it alike.
 */
#include "platform/ProgramInstance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/Files.h"
#include "platform/GuiQueue.h"

namespace platform {
namespace {

constexpr char kRaise = 'R';
constexpr char kWillDo = 'K';
constexpr int kAnswerMs = 3000;
constexpr int kConnectTries = 30;  // 100 ms apart: the first copy may be starting

// Resolves links, so copies started through different paths to one folder arrive at the same
// socket name.
std::string CanonicalFolder() {
    const std::string folder = GetProgramFolderNative();
    char resolved[PATH_MAX];
    if (realpath(folder.c_str(), resolved) != nullptr) {
        return resolved;
    }
    return folder;
}

// Length of the address for an abstract name (the leading null included).
socklen_t AbstractAddress(const std::string& name, sockaddr_un& address) {
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::size_t length = std::min(name.size(), sizeof(address.sun_path) - 1);
    std::memcpy(address.sun_path + 1, name.data(), length);
    // Trailing nulls would count as part of an abstract name, so the length covers only the bytes
    // used: for the 24 characters from SocketName, 2 + 1 + 24 = 27 on Linux.
    return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + length);
}

bool SameUser(int connection) {
    ucred peer{};
    socklen_t size = sizeof(peer);
    return getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &peer, &size) == 0 &&
           peer.uid == geteuid();
}

bool WaitReadable(int fd, int milliseconds) {
    pollfd one{fd, POLLIN, 0};
    int ready = 0;
    do {
        ready = poll(&one, 1, milliseconds);
    } while (ready < 0 && errno == EINTR);
    return ready == 1;
}

bool ReadByte(int fd, char& byte) {
    return WaitReadable(fd, kAnswerMs) && recv(fd, &byte, 1, 0) == 1;
}

}  // namespace

std::string ProgramInstance::SocketName(const std::string& folder) {
    // FNV-1a, 64 bits: short, stable and enough to tell folders apart.
    std::uint64_t hash = 14695981039346656037ull;
    for (unsigned char c : folder) {
        hash = (hash ^ c) * 1099511628211ull;
    }
    char name[40];
    std::snprintf(name, sizeof(name), "velotak-%016llx", static_cast<unsigned long long>(hash));
    return name;
}

ProgramInstance::ProgramInstance() {
    const std::string folder = CanonicalFolder();
    m_name = SocketName(folder);
    const std::string lockPath = folder + "/velotak.lock";
    m_lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (m_lock >= 0 && flock(m_lock, LOCK_EX | LOCK_NB) != 0) {
        // Only EWOULDBLOCK means that another copy holds the lock; after other errors this one
        // still counts as first. errno is read before close, which may change it.
        m_first = errno != EWOULDBLOCK;
        close(m_lock);
        m_lock = -1;
    }
    if (!m_first) {
        return;
    }
    m_listening = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address;
    const socklen_t length = AbstractAddress(m_name, address);
    if (m_listening < 0 || bind(m_listening, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(m_listening, 4) != 0) {
        // Another user's process may hold the name: this copy runs, unraisable.
        if (m_listening >= 0) {
            close(m_listening);
        }
        m_listening = -1;
        return;
    }
    m_stop = eventfd(0, EFD_CLOEXEC);
    // Started last, because Listen uses m_listening and m_stop as soon as it runs.
    m_listener = std::thread([this] { Listen(); });
}

ProgramInstance::~ProgramInstance() {
    if (m_listener.joinable()) {
        // Makes m_stop readable, which ends the unlimited poll in Listen. The join must come
        // before the closes, since the thread still uses those descriptors. The lock is closed
        // last, so a copy that then gets it finds the socket name free.
        eventfd_write(m_stop, 1);
        m_listener.join();
    }
    for (int fd : {m_stop, m_listening, m_lock}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void ProgramInstance::Listen() {
    for (;;) {
        pollfd fds[2] = {{m_listening, POLLIN, 0}, {m_stop, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) {
            return;
        }
        // After an interrupted poll both revents are still 0, so the loop simply polls again.
        if (fds[1].revents != 0) {
            return;
        }
        if (fds[0].revents == 0) {
            continue;
        }
        const int connection = accept4(m_listening, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection >= 0) {
            // Peers are served one at a time; the time limit in ReadByte keeps a silent one from
            // blocking the rest, or the destructor's join, for good.
            Serve(connection);
            close(connection);
        }
    }
}

void ProgramInstance::Serve(int connection) {
    char request = 0;
    if (!SameUser(connection) || !ReadByte(connection, request) || request != kRaise) {
        return;
    }
    // Posted before the answer, so 'K' means the request was handed to the queue, not that the
    // window is already in front.
    PostMessage(nullptr, gui::kRaiseRequest, 0, 0);
    send(connection, &kWillDo, 1, MSG_NOSIGNAL);
}

bool ProgramInstance::RaiseFirst() {
    sockaddr_un address;
    const socklen_t length = AbstractAddress(m_name, address);
    // The first copy locks before it binds, so a connect can fail for a moment. Only failed
    // connects are retried; once connected, the outcome of the exchange is final.
    for (int attempt = 0; attempt < kConnectTries; ++attempt) {
        const int connection = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connection < 0) {
            return false;
        }
        if (connect(connection, reinterpret_cast<sockaddr*>(&address), length) == 0) {
            char answer = 0;
            // The abstract name has no file permissions, so the peer's user is checked before its
            // answer counts.
            const bool done = SameUser(connection) &&
                              send(connection, &kRaise, 1, MSG_NOSIGNAL) == 1 &&
                              ReadByte(connection, answer) && answer == kWillDo;
            close(connection);
            return done;
        }
        close(connection);
        usleep(100 * 1000);
    }
    return false;
}

}  // namespace platform
