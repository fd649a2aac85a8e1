#pragma once
// A small threaded TCP server on 127.0.0.1 for the tests, with the byte-level
// helpers the scripted peers share. One thread accepts; each connection gets
// its own thread running Serve(). Stop() wakes every wait at once.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace peers {

class LoopbackServer {
public:
    LoopbackServer();
    virtual ~LoopbackServer();
    LoopbackServer(const LoopbackServer&) = delete;
    LoopbackServer& operator=(const LoopbackServer&) = delete;

    // Listens on 127.0.0.1:port (0 lets the system choose); false on failure.
    bool Start(uint16_t port = 0);
    // Closes the listener and every connection and joins all threads.
    // Derived classes must call it from their own destructor, before their
    // members go, because connection threads call back into them.
    void Stop();

    uint16_t Port() const { return port_.load(); }
    int AcceptedCount() const { return accepted_.load(); }
    // Waits until at least count connections were accepted; false on time-out.
    bool WaitForAccepted(int count, int timeoutMs) const;

protected:
    // Runs on the connection's own thread; the socket is closed after it returns.
    virtual void Serve(int fd) = 0;

    bool Stopping() const { return stopping_.load(); }
    // Sends all bytes in one send call where the kernel allows; false on error or stop.
    bool SendAll(int fd, const void* data, size_t size);
    bool SendAll(int fd, const std::string& data) { return SendAll(fd, data.data(), data.size()); }
    // Receives at most max bytes that are available within timeoutMs (-1: no limit
    // but stop). Returns the count, 0 when the peer closed, -1 on error, stop or time-out.
    int RecvSome(int fd, void* buffer, size_t max, int timeoutMs);
    // Receives exactly size bytes into out (appended); false when fewer came.
    bool RecvExact(int fd, size_t size, std::string& out, int timeoutMs);
    // Receives into out (appended) until it holds delimiter; at most max bytes in all.
    bool RecvUntil(int fd, const std::string& delimiter, size_t max, std::string& out,
                   int timeoutMs);
    // Waits for the socket to become readable; false on stop or time-out.
    bool WaitReadable(int fd, int timeoutMs);
    // Sleeps up to ms; false when Stop() came first.
    bool SleepUnlessStopped(int ms);

private:
    void AcceptLoop();
    void RunConnection(int fd);

    int listenFd_ = -1;
    int wakeRead_ = -1;  // readable once Stop() begins
    int wakeWrite_ = -1;
    // Read by the connection threads of sibling listeners (a login server names
    // the service server's port), which no lock orders against Start().
    std::atomic<uint16_t> port_{0};
    std::atomic<bool> stopping_{false};
    std::atomic<int> accepted_{0};
    std::thread acceptThread_;
    std::mutex mutex_;  // guards the two lists below
    std::vector<std::thread> connections_;
    std::vector<int> openFds_;
};

// Sends every byte back until the client closes.
class EchoServer : public LoopbackServer {
public:
    ~EchoServer() override { Stop(); }

protected:
    void Serve(int fd) override;
};

// Accepts and reads, but never writes a byte and never closes first.
class SilentServer : public LoopbackServer {
public:
    ~SilentServer() override { Stop(); }
    // Bytes received from all clients so far.
    std::string Received() const;
    // Waits until at least size bytes were received; false on time-out.
    bool WaitForReceived(size_t size, int timeoutMs) const;

protected:
    void Serve(int fd) override;

private:
    mutable std::mutex mutex_;
    std::string received_;
};

// A listener on 127.0.0.1 whose accept queue is kept full and never served: the
// kernel drops further SYNs, so a client's connect to Port() hangs until it
// gives up on its own. For tests that stop a connect half-way.
class HangingConnectPort {
public:
    HangingConnectPort();
    ~HangingConnectPort();
    HangingConnectPort(const HangingConnectPort&) = delete;
    HangingConnectPort& operator=(const HangingConnectPort&) = delete;

    // 0 when the queue could not be filled.
    uint16_t Port() const { return port_; }

private:
    int listenFd_ = -1;
    uint16_t port_ = 0;
    std::vector<int> fillers_;
};

// A port on 127.0.0.1 with nothing listening on it (bound once, then released).
uint16_t FindClosedPort();

// Connects a blocking client socket to 127.0.0.1:port; -1 on failure.
int ConnectLoopback(uint16_t port, int timeoutMs = 2000);

}  // namespace peers
