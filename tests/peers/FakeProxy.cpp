/*
 * Plays the server side of a SOCKS4/4a, SOCKS5 or HTTP CONNECT proxy for tests, with faults chosen
 * through options_. Serve runs one client connection: the handshake of the configured protocol
 * fills a ProxyRequest, and a request that gets far enough goes to Finish, which connects to the
 * target and sends the reply. The Next value that comes back tells Serve whether to relay bytes,
 * stay silent or end. The request is recorded before the relay or the silence begins, so a test
 * thread can look at it through Requests or WaitForRequests while the connection is still open.
 * The list of requests is shared between threads under mutex_.
 */
#include "tests/peers/FakeProxy.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include <chrono>
#include <thread>

namespace peers {

namespace {

// Applies to each read by itself, so a handshake made of several reads may last longer than this
// in total.
constexpr int kReadTimeoutMs = 5000;
constexpr int kEarlyWaitMs = 2000;

// Big-endian, the network order: bytes 0x1F 0x90 give 8080. The casts to uint8_t keep a byte above
// 0x7F from being sign-extended where char is signed. The caller must have read at + 2 bytes
// already.
uint16_t Port16(const std::string& s, size_t at) {
    return static_cast<uint16_t>((static_cast<uint8_t>(s[at]) << 8) |
                                 static_cast<uint8_t>(s[at + 1]));
}

std::string PortBytes(uint16_t port) {
    return std::string{static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)};
}

std::string Dotted(const std::string& s, size_t at) {
    return std::to_string(static_cast<uint8_t>(s[at])) + "." +
           std::to_string(static_cast<uint8_t>(s[at + 1])) + "." +
           std::to_string(static_cast<uint8_t>(s[at + 2])) + "." +
           std::to_string(static_cast<uint8_t>(s[at + 3]));
}

// Finds a header by name, ignoring case, and returns its value without leading spaces, or an empty
// string when it is absent. The search starts after the first CRLF, so the request line is never
// taken for a header.
std::string HeaderValue(const std::string& head, const std::string& name) {
    size_t pos = 0;
    while ((pos = head.find("\r\n", pos)) != std::string::npos) {
        pos += 2;
        // Leaves room for the name and its colon, which keeps the index below inside the string.
        // The blank line that ends the head stops the loop here too.
        if (head.size() - pos < name.size() + 1)
            break;
        if (strncasecmp(head.c_str() + pos, name.c_str(), name.size()) != 0 ||
            head[pos + name.size()] != ':')
            continue;
        size_t begin = head.find_first_not_of(' ', pos + name.size() + 1);
        size_t end = head.find("\r\n", pos);
        if (begin == std::string::npos || begin > end)
            return {};
        return head.substr(begin, end - begin);
    }
    return {};
}

}  // namespace

// Strict decoder: a length that is not a multiple of 4, a foreign character or misplaced padding
// gives an empty string, the same result as for empty input. For example "TWE=" packs into the 24
// bits 0x4D6100 with one pad, so only 0x4D and 0x61 are written: "Ma".
std::string DecodeBase64(const std::string& text) {
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    if (text.size() % 4 != 0)
        return {};
    std::string out;
    for (size_t i = 0; i < text.size(); i += 4) {
        uint32_t bits = 0;
        int pad = 0;
        for (size_t j = 0; j < 4; ++j) {
            char c = text[i + j];
            size_t v = alphabet.find(c);
            // Padding counts only as the third or fourth character of the last group. Once one was
            // seen, another alphabet character is refused below, so "TQ=E" fails.
            if (c == '=' && j >= 2 && i + 4 == text.size()) {
                ++pad;
                v = 0;
            } else if (v == std::string::npos || pad > 0) {
                return {};
            }
            bits = (bits << 6) | static_cast<uint32_t>(v);
        }
        out.push_back(static_cast<char>(bits >> 16));
        if (pad < 2)
            out.push_back(static_cast<char>((bits >> 8) & 0xFF));
        if (pad < 1)
            out.push_back(static_cast<char>(bits & 0xFF));
    }
    return out;
}

std::vector<ProxyRequest> FakeProxy::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

// Polls instead of waiting on a condition. The count is checked before the deadline, so a timeout
// of 0 still makes one check, and the lock is released before the sleep so that Record can get in.
bool FakeProxy::WaitForRequests(size_t count, int timeoutMs) const {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (requests_.size() >= count)
                return true;
        }
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void FakeProxy::Record(const ProxyRequest& rec) {
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(rec);
}

// A failed handshake is recorded as well, with whatever fields were filled by then. The target
// descriptor is closed here on each path, also when Finish connected but then returned Close; fd
// is not closed here.
void FakeProxy::Serve(int fd) {
    ProxyRequest rec;
    int target = -1;
    Next next = Next::Close;
    switch (options_.protocol) {
        case ProxyProtocol::Socks4:
            next = Socks4(fd, rec, target);
            break;
        case ProxyProtocol::Socks5:
            next = Socks5(fd, rec, target);
            break;
        case ProxyProtocol::HttpConnect:
            next = Http(fd, rec, target);
            break;
    }
    // Relay is returned only after the success reply was sent, so this flag also means that the
    // send succeeded.
    rec.tunnelOpened = next == Next::Relay;
    Record(rec);
    if (next == Next::Relay)
        Relay(fd, target);
    if (next == Next::Silence) {
        // Read and drop whatever comes, answer nothing, until the client or Stop() ends it.
        char buffer[512];
        while (RecvSome(fd, buffer, sizeof buffer, -1) > 0) {
        }
    }
    if (target >= 0)
        close(target);
}

// The first 8 bytes are version, command, port and IPv4 address; a zero-terminated user id
// follows, and in the 4a form a zero-terminated host name after it.
FakeProxy::Next FakeProxy::Socks4(int fd, ProxyRequest& rec, int& target) {
    if (!RecvExact(fd, 8, rec.raw, kReadTimeoutMs))
        return Next::Close;
    rec.version = static_cast<uint8_t>(rec.raw[0]);
    rec.command = static_cast<uint8_t>(rec.raw[1]);
    rec.port = Port16(rec.raw, 2);
    rec.addressType = 1;
    rec.host = Dotted(rec.raw, 4);
    size_t at = rec.raw.size();
    if (!RecvUntil(fd, std::string(1, '\0'), 256, rec.raw, kReadTimeoutMs))
        return Next::Close;
    // The last byte is the terminating zero and is left out. This relies on RecvUntil adding
    // nothing after the terminator.
    rec.userId = rec.raw.substr(at, rec.raw.size() - at - 1);
    // 0.0.0.x with x non-zero: the 4a form, the name follows the user id.
    bool named = rec.raw[4] == 0 && rec.raw[5] == 0 && rec.raw[6] == 0 && rec.raw[7] != 0;
    if (named) {
        at = rec.raw.size();
        if (!RecvUntil(fd, std::string(1, '\0'), 256, rec.raw, kReadTimeoutMs))
            return Next::Close;
        rec.host = rec.raw.substr(at, rec.raw.size() - at - 1);
        rec.addressType = 3;
    }
    // There is a single request in this protocol, so both kinds of silence begin at the same
    // point.
    if (options_.behaviour == ProxyBehaviour::Silence ||
        options_.behaviour == ProxyBehaviour::SilenceAtConnect) {
        return Next::Silence;
    }
    // The reply is a zero byte, the status (0x5A for granted), the port and an address. The
    // refusal differs only in its status byte.
    std::string reply{0x00, 0x5A};
    reply += PortBytes(rec.port);
    reply += std::string{127, 0, 0, 1};
    std::string refusal = reply;
    refusal[1] = static_cast<char>(options_.socks4RefuseStatus);
    return Finish(fd, reply, refusal, target, rec);
}

// User name and password step of SOCKS5. The client gets the status byte for bad credentials too,
// and only then does false make the caller close.
bool FakeProxy::Socks5Login(int fd, ProxyRequest& rec) {
    size_t at = rec.raw.size();
    if (!RecvExact(fd, 2, rec.raw, kReadTimeoutMs))
        return false;
    size_t userLen = static_cast<uint8_t>(rec.raw[at + 1]);
    // The extra byte is the password's length, which stands right after the name. For the name
    // "bob" this reads 4 bytes, and back() below is that length.
    if (!RecvExact(fd, userLen + 1, rec.raw, kReadTimeoutMs))
        return false;
    rec.user = rec.raw.substr(at + 2, userLen);
    size_t passLen = static_cast<uint8_t>(rec.raw.back());
    at = rec.raw.size();
    if (!RecvExact(fd, passLen, rec.raw, kReadTimeoutMs))
        return false;
    rec.password = rec.raw.substr(at, passLen);
    rec.subNegotiated = true;
    bool good = rec.user == options_.user && rec.password == options_.password;
    std::string reply{0x01, static_cast<char>(good ? 0x00 : 0x01)};
    return SendAll(fd, reply) && good;
}

// Runs in three stages: the offered methods, the login when method 0x02 is chosen, and the connect
// request. Silence and Close act after the first stage, SilenceAtConnect only once the whole
// request was read.
FakeProxy::Next FakeProxy::Socks5(int fd, ProxyRequest& rec, int& target) {
    if (!RecvExact(fd, 2, rec.raw, kReadTimeoutMs))
        return Next::Close;
    rec.version = static_cast<uint8_t>(rec.raw[0]);
    size_t count = static_cast<uint8_t>(rec.raw[1]);
    if (!RecvExact(fd, count, rec.raw, kReadTimeoutMs))
        return Next::Close;
    rec.methods.assign(rec.raw.begin() + 2, rec.raw.end());
    if (options_.behaviour == ProxyBehaviour::Silence)
        return Next::Silence;
    if (options_.behaviour == ProxyBehaviour::Close)
        return Next::Close;

    auto offered = [&rec](uint8_t m) {
        for (uint8_t x : rec.methods) {
            if (x == m)
                return true;
        }
        return false;
    };
    // 0xFF tells the client that no offered method suits. With a user configured only 0x02 will
    // do, even when the client also offers 0x00.
    int method = 0xFF;
    if (!options_.user.empty()) {
        if (offered(0x02))
            method = 0x02;
    } else if (offered(0x00)) {
        method = 0x00;
    }
    // A forced method wins over the choice above, even if the client did not offer it. A value
    // other than 0x00, 0x02 or 0xFF is still sent, and the connection ends after it.
    if (options_.socks5Method >= 0)
        method = options_.socks5Method;
    if (!SendAll(fd, std::string{0x05, static_cast<char>(method)}))
        return Next::Close;
    if (method == 0xFF)
        return Next::Close;
    if (method == 0x02 && !Socks5Login(fd, rec))
        return Next::Close;
    if (method != 0x00 && method != 0x02)
        return Next::Close;

    // raw keeps growing through the stages, so offsets are taken from its size before each read.
    // The 4 bytes here are version, command, a reserved byte and the address type.
    size_t at = rec.raw.size();
    if (!RecvExact(fd, 4, rec.raw, kReadTimeoutMs))
        return Next::Close;
    rec.command = static_cast<uint8_t>(rec.raw[at + 1]);
    rec.addressType = static_cast<uint8_t>(rec.raw[at + 3]);
    at = rec.raw.size();
    switch (rec.addressType) {
        case 0x01:
            if (!RecvExact(fd, 6, rec.raw, kReadTimeoutMs))
                return Next::Close;
            rec.host = Dotted(rec.raw, at);
            rec.port = Port16(rec.raw, at + 4);
            break;
        case 0x03: {
            if (!RecvExact(fd, 1, rec.raw, kReadTimeoutMs))
                return Next::Close;
            size_t len = static_cast<uint8_t>(rec.raw[at]);
            // The name and two port bytes. With a name of 6 characters this reads 8 bytes: the
            // name starts at at + 1 and the port at at + 7.
            if (!RecvExact(fd, len + 2, rec.raw, kReadTimeoutMs))
                return Next::Close;
            rec.host = rec.raw.substr(at + 1, len);
            rec.port = Port16(rec.raw, at + 1 + len);
            break;
        }
        case 0x04: {
            if (!RecvExact(fd, 18, rec.raw, kReadTimeoutMs))
                return Next::Close;
            char text[INET6_ADDRSTRLEN] = {};
            inet_ntop(AF_INET6, rec.raw.data() + at, text, sizeof text);
            rec.host = text;
            rec.port = Port16(rec.raw, at + 16);
            break;
        }
        default:
            SendAll(fd, Socks5Reply(0x08));  // address type not supported
            return Next::Close;
    }
    if (options_.behaviour == ProxyBehaviour::SilenceAtConnect)
        return Next::Silence;
    return Finish(fd, Socks5Reply(0x00), Socks5Reply(options_.socks5RefuseCode), target, rec);
}

// The length of the bound address depends on its type, which lets a test check that the client
// reads the whole reply before it takes tunnel bytes. A type other than 0x03 and 0x04 goes out as
// configured but is followed by four IPv4 bytes.
std::string FakeProxy::Socks5Reply(uint8_t code) const {
    std::string reply{0x05, static_cast<char>(code), 0x00,
                      static_cast<char>(options_.socks5BoundType)};
    switch (options_.socks5BoundType) {
        case 0x03:
            reply.push_back(static_cast<char>(options_.socks5BoundName.size()));
            reply += options_.socks5BoundName;
            break;
        case 0x04:
            reply += std::string(15, '\0') + std::string(1, '\x01');  // ::1
            break;
        default:
            reply += std::string{127, 0, 0, 1};
            break;
    }
    return reply + PortBytes(Port());
}

FakeProxy::Next FakeProxy::Http(int fd, ProxyRequest& rec, int& target) {
    if (!RecvUntil(fd, "\r\n\r\n", 8192, rec.raw, kReadTimeoutMs))
        return Next::Close;
    rec.httpHead = rec.raw;
    // "CONNECT host:port HTTP/1.x"
    size_t sp1 = rec.raw.find(' ');
    // Passes npos on when there is no first space, so a malformed request line leaves host and
    // port unset.
    size_t sp2 = sp1 == std::string::npos ? sp1 : rec.raw.find(' ', sp1 + 1);
    if (sp2 != std::string::npos && rec.raw.compare(0, sp1, "CONNECT") == 0) {
        std::string authority = rec.raw.substr(sp1 + 1, sp2 - sp1 - 1);
        // Splits at the last colon, so "[::1]:443" gives host "[::1]" and port 443. Without a
        // colon the whole text becomes the host and the port is not set.
        size_t colon = authority.rfind(':');
        rec.host = authority.substr(0, colon);
        if (colon != std::string::npos)
            rec.port = static_cast<uint16_t>(std::atoi(authority.c_str() + colon + 1));
    }
    rec.authorization = HeaderValue(rec.httpHead, "Proxy-Authorization");
    if (rec.authorization.compare(0, 6, "Basic ") == 0) {
        std::string pair = DecodeBase64(rec.authorization.substr(6));
        // Splits at the first colon, since a password may contain more: "bob:a:b" gives user "bob"
        // and password "a:b".
        size_t colon = pair.find(':');
        rec.user = pair.substr(0, colon);
        if (colon != std::string::npos)
            rec.password = pair.substr(colon + 1);
    }
    if (options_.behaviour == ProxyBehaviour::Silence ||
        options_.behaviour == ProxyBehaviour::SilenceAtConnect) {
        return Next::Silence;
    }
    // Checked before the login, so that Close ends the connection without a 407 even when the
    // credentials are wrong.
    if (options_.behaviour == ProxyBehaviour::Close)
        return Next::Close;
    bool loginOk =
        options_.user.empty() || (rec.authorization.compare(0, 6, "Basic ") == 0 &&
                                  rec.user == options_.user && rec.password == options_.password);
    // With rawReply set, a failed login gets no 407 and goes on to Finish, where the raw text can
    // take the place of the usual reply.
    if (!loginOk && options_.rawReply.empty()) {
        SendAll(fd,
                "HTTP/1.1 407 Proxy Authentication Required\r\n"
                "Proxy-Authenticate: Basic realm=\"proxy\"\r\nContent-Length: 0\r\n\r\n");
        return Next::Close;
    }
    return Finish(fd, "HTTP/1.1 200 Connection established\r\n\r\n",
                  "HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\n\r\n", target, rec);
}

// Last step shared by the three protocols. Close and Refuse are settled before a connection to the
// target is tried. The target is handed back through the reference, and Serve closes it whatever
// is returned here.
FakeProxy::Next FakeProxy::Finish(int fd, const std::string& success, const std::string& refusal,
                                  int& target, ProxyRequest& rec) {
    if (options_.behaviour == ProxyBehaviour::Close)
        return Next::Close;
    if (options_.behaviour == ProxyBehaviour::Refuse) {
        SendAll(fd, options_.rawReply.empty() ? refusal : options_.rawReply);
        return Next::Close;
    }
    target = ConnectTarget(rec.host, rec.port);
    // A target that cannot be reached gets the protocol's own refusal; rawReply is not used for
    // this case.
    if (target < 0) {
        SendAll(fd, refusal);
        return Next::Close;
    }
    std::string reply = options_.rawReply.empty() ? success : options_.rawReply;
    // Comes after the connect, so the target does see a connection. An 8-byte SOCKS4 reply is cut
    // to 4 bytes.
    if (options_.behaviour == ProxyBehaviour::ShortReply) {
        SendAll(fd, reply.substr(0, reply.size() / 2));
        return Next::Close;
    }
    reply += options_.earlyData;
    // For targets that speak first: waits for their opening bytes to send them along with the
    // reply. If none come in time, the reply goes out without them.
    if (options_.earlyFromTarget) {
        pollfd p{target, POLLIN, 0};
        char buffer[4096];
        if (poll(&p, 1, kEarlyWaitMs) == 1) {
            ssize_t n = recv(target, buffer, sizeof buffer, 0);
            if (n > 0)
                reply.append(buffer, static_cast<size_t>(n));
        }
    }
    // One send call: the reply and the first tunnel bytes share one segment.
    return SendAll(fd, reply) ? Next::Relay : Next::Close;
}

int FakeProxy::ConnectTarget(const std::string& host, uint16_t port) {
    // A configured port overrides the requested host and port, and the host is not even resolved,
    // so tests can use made-up names.
    if (options_.targetPort != 0)
        return ConnectLoopback(options_.targetPort);
    addrinfo hints{};
    // IPv4 only: a request for "::1" fails to resolve here and ends in a refusal.
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &list) != 0 || list == nullptr)
        return -1;
    // Copied out before the list is freed. Only the first address found is looked at.
    in_addr address = reinterpret_cast<sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    // Only loopback targets: a test proxy must never reach out beyond this host.
    if ((ntohl(address.s_addr) >> 24) != 127)
        return -1;
    return ConnectLoopback(port);
}

// Copies bytes both ways until either side closes or fails, or Stop() is seen. The end of one
// direction ends both; Serve then closes the target.
void FakeProxy::Relay(int client, int target) {
    char buffer[8192];
    while (!Stopping()) {
        pollfd fds[2] = {{client, POLLIN, 0}, {target, POLLIN, 0}};
        // A short poll so that Stop() is seen without a wake descriptor of its own here.
        int ready = poll(fds, 2, 50);
        // An interrupted poll is no error: ready is negative, the loop below is skipped and the
        // stop flag is checked again.
        if (ready < 0 && errno != EINTR)
            return;
        for (int i = 0; ready > 0 && i < 2; ++i) {
            // Tests for any event, not just POLLIN, so that a hang-up or an error reaches recv and
            // ends the relay instead of making poll return at once over and over.
            if (fds[i].revents == 0)
                continue;
            ssize_t n = recv(fds[i].fd, buffer, sizeof buffer, 0);
            if (n <= 0 || !SendAll(fds[1 - i].fd, buffer, static_cast<size_t>(n)))
                return;
        }
    }
}

}  // namespace peers
