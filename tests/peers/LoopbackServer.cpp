/*
 * Runs test peers on plain blocking sockets whose receive waits can all be cut short through one
 * pipe. Start hands a listening socket to the accept thread, which registers each accepted
 * descriptor and gives it a thread; that thread runs the derived Serve, then unregisters and
 * closes the descriptor. The receive helpers poll their socket together with the pipe, so the one
 * byte Stop writes ends them. Echo and silent peers build on this, while the port helpers at the
 * end work without any server thread.
 */
#include "tests/peers/LoopbackServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

namespace peers {

namespace {

sockaddr_in LoopbackAddress(uint16_t port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
}

// Asks the kernel which port the socket got, which is how a bind to port 0 learns its real number.
// Gives 0 on failure.
uint16_t BoundPort(int fd) {
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        return 0;
    return ntohs(addr.sin_port);
}

}  // namespace

LoopbackServer::LoopbackServer() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
}

LoopbackServer::~LoopbackServer() {
    Stop();
    if (wakeRead_ >= 0)
        close(wakeRead_);
    if (wakeWrite_ >= 0)
        close(wakeWrite_);
}

bool LoopbackServer::Start(uint16_t port) {
    if (listenFd_ >= 0 || wakeRead_ < 0)
        return false;
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr = LoopbackAddress(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return false;
    }
    // Descriptor and port are set before the thread starts, because AcceptLoop reads listenFd_
    // without a lock. The socket already listens here, so a client may connect as soon as Start
    // returns.
    listenFd_ = fd;
    port_ = BoundPort(fd);
    acceptThread_ = std::thread([this] { AcceptLoop(); });
    return true;
}

void LoopbackServer::Stop() {
    if (stopping_.exchange(true)) {
        // A second call (the base destructor after the derived one) has nothing left to do.
        return;
    }
    // The byte is never read back, so the pipe stays readable and wakes every present and later
    // poll on it, however many threads wait.
    if (wakeWrite_ >= 0) {
        char byte = 1;
        [[maybe_unused]] ssize_t n = write(wakeWrite_, &byte, 1);
    }
    if (acceptThread_.joinable())
        acceptThread_.join();
    {
        // Shutdown ends a send that blocks on a full socket, which the pipe cannot wake. The lock
        // is released before the joins below, since each RunConnection needs it to finish.
        std::lock_guard<std::mutex> lock(mutex_);
        for (int fd : openFds_) shutdown(fd, SHUT_RDWR);
    }
    // No new connection threads appear once the accept thread has ended.
    for (auto& t : connections_) {
        if (t.joinable())
            t.join();
    }
    connections_.clear();
    // Closed only after the accept thread has ended, as that thread polls and accepts on this
    // descriptor.
    if (listenFd_ >= 0)
        close(listenFd_);
    listenFd_ = -1;
}

bool LoopbackServer::WaitForAccepted(int count, int timeoutMs) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (accepted_.load() < count) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

void LoopbackServer::AcceptLoop() {
    while (!stopping_.load()) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        // The pipe is looked at before the listener, so a stop wins over a client that is already
        // queued.
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        int fd = accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            continue;
        int one = 1;
        // Scripted replies rely on one send call reaching the client as one segment.
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Held until the new thread is stored, so even a connection that ends at once waits in
        // RunConnection before it unregisters. The count rises after the descriptor is listed, so
        // a connection that was counted is one Stop can shut down.
        std::lock_guard<std::mutex> lock(mutex_);
        openFds_.push_back(fd);
        accepted_.fetch_add(1);
        connections_.emplace_back([this, fd] { RunConnection(fd); });
    }
}

void LoopbackServer::RunConnection(int fd) {
    Serve(fd);
    // Unregistering and closing happen under one lock. Otherwise the system could give the number
    // to another socket while it was still listed, and Stop would shut down the wrong one.
    std::lock_guard<std::mutex> lock(mutex_);
    openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
    close(fd);
}

bool LoopbackServer::SendAll(int fd, const void* data, size_t size) {
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        if (stopping_.load())
            return false;
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; without it SIGPIPE
        // would end the whole test process. A partial send moves p on and the loop sends the rest.
        ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool LoopbackServer::WaitReadable(int fd, int timeoutMs) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            // The time left is worked out again on each pass, so interrupted polls do not stretch
            // the limit. The cast rounds toward zero: with a time-out of 0 the few nanoseconds
            // already gone become 0, not -1, and the socket is still polled once.
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
            if (left < 0)
                return false;
            wait = static_cast<int>(left);
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wakeRead_, POLLIN, 0}};
        int r = poll(fds, 2, wait);
        if (r < 0 && errno == EINTR)
            continue;
        // Stop wins even when the socket has data too, so unread bytes may be left behind.
        if (r < 0 || fds[1].revents != 0)
            return false;
        if (r == 0)
            return false;
        return true;
    }
}

int LoopbackServer::RecvSome(int fd, void* buffer, size_t max, int timeoutMs) {
    if (!WaitReadable(fd, timeoutMs))
        return -1;
    for (;;) {
        ssize_t n = recv(fd, buffer, max, 0);
        if (n < 0 && errno == EINTR)
            continue;
        return static_cast<int>(n);
    }
}

// The time-out applies to each wait, not to the whole: 10 bytes arriving in three pieces with a
// limit of 1000 ms may take almost 3 s. On failure the bytes that did come stay in out.
bool LoopbackServer::RecvExact(int fd, size_t size, std::string& out, int timeoutMs) {
    char buffer[4096];
    while (size > 0) {
        int n = RecvSome(fd, buffer, std::min(size, sizeof buffer), timeoutMs);
        if (n <= 0)
            return false;
        out.append(buffer, static_cast<size_t>(n));
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool LoopbackServer::RecvUntil(int fd, const std::string& delimiter, size_t max, std::string& out,
                               int timeoutMs) {
    // Bytes already in out count neither toward max nor as part of the delimiter. With "ab" in out
    // and a 4-byte delimiter, the first comparison comes at length 6. The delimiter itself counts
    // toward max and stays in out.
    size_t start = out.size();
    // One byte at a time so that nothing after the delimiter is taken from the socket.
    while (out.size() - start < max) {
        char c;
        if (RecvSome(fd, &c, 1, timeoutMs) != 1)
            return false;
        out.push_back(c);
        if (out.size() - start >= delimiter.size() &&
            out.compare(out.size() - delimiter.size(), delimiter.size(), delimiter) == 0) {
            return true;
        }
    }
    return false;
}

bool LoopbackServer::SleepUnlessStopped(int ms) {
    pollfd fds[1] = {{wakeRead_, POLLIN, 0}};
    // Poll gives 0 only when the full time passed; a readable pipe gives 1 and so false.
    return poll(fds, 1, ms) == 0;
}

void EchoServer::Serve(int fd) {
    char buffer[4096];
    for (;;) {
        int n = RecvSome(fd, buffer, sizeof buffer, -1);
        if (n <= 0 || !SendAll(fd, buffer, static_cast<size_t>(n)))
            return;
    }
}

void SilentServer::Serve(int fd) {
    char buffer[4096];
    for (;;) {
        int n = RecvSome(fd, buffer, sizeof buffer, -1);
        if (n <= 0)
            return;
        // This is the class's own mutex, apart from the private one of the base, and guards only
        // received_. It is taken after the receive, so Received never waits for a client to send.
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(buffer, static_cast<size_t>(n));
    }
}

std::string SilentServer::Received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

// Port() stays 0 unless some connect is seen to hang, so a test can tell that the set-up failed.
HangingConnectPort::HangingConnectPort() {
    listenFd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0)
        return;
    sockaddr_in addr = LoopbackAddress(0);
    if (bind(listenFd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listenFd_, 0) != 0)
        return;
    uint16_t port = BoundPort(listenFd_);
    // Fill the queue until a connect no longer completes; a few are enough.
    for (int i = 0; i < 16; ++i) {
        int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (fd < 0)
            return;
        // Kept open until the destructor, because the connections waiting in the queue are what
        // keeps it full.
        fillers_.push_back(fd);
        sockaddr_in to = LoopbackAddress(port);
        if (connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
            continue;
        pollfd p{fd, POLLOUT, 0};
        // A connect still pending after 100 ms shows that the queue is full, and only then is the
        // port published. One that completes within that time just fills a place, and the next
        // socket is tried.
        if (errno == EINPROGRESS && poll(&p, 1, 100) == 0) {
            port_ = port;
            return;
        }
    }
}

HangingConnectPort::~HangingConnectPort() {
    for (int fd : fillers_) close(fd);
    if (listenFd_ >= 0)
        close(listenFd_);
}

bool SilentServer::WaitForReceived(size_t size, int timeoutMs) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (Received().size() < size) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

uint16_t FindClosedPort() {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr = LoopbackAddress(0);
    uint16_t port = 0;
    // Bound but never listened on, then released: a connect to it is refused.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0)
        port = BoundPort(fd);
    close(fd);
    return port;
}

int ConnectLoopback(uint16_t port, int timeoutMs) {
    // Non-blocking only during the connect, so that timeoutMs can bound it; the flag is cleared
    // before the socket is handed out.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr = LoopbackAddress(port);
    int r = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (r != 0 && errno == EINPROGRESS) {
        pollfd p{fd, POLLOUT, 0};
        int err = 0;
        socklen_t len = sizeof err;
        // A failed connect also makes the socket writable, so SO_ERROR has to tell success from
        // refusal.
        if (poll(&p, 1, timeoutMs) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) == 0 &&
            err == 0)
            r = 0;
    }
    if (r != 0) {
        close(fd);
        return -1;
    }
    int flags = fcntl(fd, F_GETFL);
    fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return fd;
}

}  // namespace peers
