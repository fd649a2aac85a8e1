#pragma once
// A hand-written blocking client for the peer tests, independent of the
// client's own socket classes: whatever it proves about a peer holds for them.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <string>

namespace rawsock {

class Socket {
public:
    explicit Socket(uint16_t port) {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(port);
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd_ >= 0 && connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            close(fd_);
            fd_ = -1;
        }
    }
    ~Socket() {
        if (fd_ >= 0)
            close(fd_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    bool Ok() const { return fd_ >= 0; }
    int Fd() const { return fd_; }

    bool Send(const std::string& bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

    // Whatever one recv gives within timeoutMs; empty on time-out, EOF or error.
    std::string RecvOnce(int timeoutMs = 5000) {
        if (!Readable(timeoutMs))
            return {};
        char buffer[65536];
        ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    }

    // Exactly size bytes, or fewer when the peer closes or time runs out.
    std::string Recv(size_t size, int timeoutMs = 5000) {
        std::string out;
        char buffer[4096];
        while (out.size() < size && Readable(timeoutMs)) {
            size_t want = size - out.size();
            ssize_t n = recv(fd_, buffer, want < sizeof buffer ? want : sizeof buffer, 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    // Everything until the peer closes (bounded by timeoutMs of quiet).
    std::string RecvAll(int timeoutMs = 5000) {
        std::string out;
        char buffer[4096];
        while (Readable(timeoutMs)) {
            ssize_t n = recv(fd_, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            out.append(buffer, static_cast<size_t>(n));
        }
        return out;
    }

    // Until the head's empty line; the bytes after it stay in the socket.
    std::string RecvHead(int timeoutMs = 5000) {
        std::string out;
        while (out.size() < 65536 && out.find("\r\n\r\n") == std::string::npos) {
            std::string c = Recv(1, timeoutMs);
            if (c.empty())
                break;
            out += c;
        }
        return out;
    }

    // True when the peer closed: readable and recv gives 0.
    bool PeerClosed(int timeoutMs = 5000) {
        if (!Readable(timeoutMs))
            return false;
        char c;
        return recv(fd_, &c, 1, MSG_PEEK) == 0;
    }

    bool Readable(int timeoutMs) {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, timeoutMs) == 1;
    }

private:
    int fd_ = -1;
};

inline std::string PortBytes(uint16_t port) {
    return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

// SOCKS5 CONNECT to 127.0.0.1:port (address type 1).
inline std::string Socks5ConnectIPv4(uint16_t port) {
    return std::string{0x05, 0x01, 0x00, 0x01, 127, 0, 0, 1} + PortBytes(port);
}

// SOCKS4 CONNECT to 127.0.0.1:port with an empty user id.
inline std::string Socks4ConnectIPv4(uint16_t port) {
    return std::string{0x04, 0x01} + PortBytes(port) + std::string{127, 0, 0, 1, 0};
}

inline std::string Base64(const std::string& in) {
    static const char* alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (size_t i = 0; i < in.size(); i += 3) {
        uint32_t v = static_cast<uint8_t>(in[i]) << 16;
        if (i + 1 < in.size())
            v |= static_cast<uint8_t>(in[i + 1]) << 8;
        if (i + 2 < in.size())
            v |= static_cast<uint8_t>(in[i + 2]);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += i + 1 < in.size() ? alphabet[(v >> 6) & 63] : '=';
        out += i + 2 < in.size() ? alphabet[v & 63] : '=';
    }
    return out;
}

}  // namespace rawsock
