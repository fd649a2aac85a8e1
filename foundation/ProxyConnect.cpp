// The connect of a ZENTO_CSocketConnection to a target, directly or through
// an HTTP CONNECT, SOCKS4 or SOCKS5 proxy, with the remembered ports.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/ConnectCache.h"
#include "foundation/HostUrl.h"
#include "foundation/SocketResolve.h"
#include "foundation/TextFunctions.h"
#include "foundation/ZENTO_CSocketConnection.h"
#include "platform/CodePage.h"

using namespace platform;

namespace {

constexpr size_t kMaxSocksField = 255;
constexpr int kHttpReplyBuffer = 4096;

std::string Ansi(ZENTO_CString text) {
    return std::string(text.GetMultiByte(CP_ACP));
}

// A host that would end the request line early or add header lines to it.
bool HasControlCharacters(const std::string& text) {
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20; });
}

// Never empty, so the connect loop has at least one port to try: a target with no port and no
// known scheme gets 80.
std::vector<unsigned short> PortsOf(const char16_t* target) {
    std::vector<unsigned short> ports = ParsePortList(target);
    if (ports.empty()) {
        ports.push_back(80);
    }
    return ports;
}

// Moves the remembered port of the target's host to the front. False when
// the host cannot be taken from the target.
bool PutRememberedPortFirst(const char16_t* target, std::vector<unsigned short>& ports,
                            ZENTO_CString& host) {
    std::u16string buffer(std::char_traits<char16_t>::length(target) + 1, u'\0');
    ConnectCache& cache = ConnectCache::Instance();
    // The port map is shared by all connections, so the lock is held until the lookup is done.
    ZENTO_CAutoCriticalSection guard(&cache.lock);
    if (!GetHostFromUrl(target, buffer.data())) {
        return false;
    }
    host = ZENTO_CString(buffer.c_str());
    auto known = cache.hostPorts.find(host);
    // The port that last worked for this very host is preferred; the last server port stands in
    // for a host not seen yet.
    unsigned short remembered =
        known != cache.hostPorts.end() ? known->second : cache.lastServerPort.load();
    auto at = std::find(ports.begin(), ports.end(), remembered);
    // Memory only changes the order and never adds a port the target does not name. The two ports
    // trade places: {80, 443, 2041} with 2041 remembered becomes {2041, 443, 80}. A remembered 0
    // changes nothing.
    if (remembered != 0 && at != ports.end() && at != ports.begin()) {
        std::iter_swap(ports.begin(), at);
    }
    return true;
}

void RememberPort(const ZENTO_CString& host, unsigned short port) {
    ConnectCache& cache = ConnectCache::Instance();
    ZENTO_CAutoCriticalSection guard(&cache.lock);
    cache.hostPorts[host] = port;
}

void PutPort(std::string& bytes, unsigned short port) {
    // High byte first, the network order that SOCKS uses: 443 is 0x01BB and goes out as 01 BB.
    bytes += static_cast<char>(port >> 8);
    bytes += static_cast<char>(port & 0xFF);
}

void PutAddress(std::string& bytes, const sockaddr_in& address) {
    // s_addr is already in network order, so its four bytes are copied as they lie in memory.
    bytes.append(reinterpret_cast<const char*>(&address.sin_addr.s_addr), 4);
}

}  // namespace

int ZENTO_CSocketConnection::ConnectThroughProxy(ProxySettings proxy, const char16_t* target,
                                                 int directTimeout, int proxyTimeout,
                                                 int skipRemembered) {
    // A wait of 0 ms only looks at the event. Any answer but a timeout, a failed wait included,
    // refuses the connect.
    if (WaitForSingleObject(GetEventDestroy(), 0) != WAIT_TIMEOUT || target == nullptr) {
        return 0;
    }
    std::vector<unsigned short> ports = PortsOf(target);
    ZENTO_CString rememberHost;
    // With skipRemembered set the host is not even read, so this connect neither uses the memory
    // nor adds to it.
    bool remember = !skipRemembered && PutRememberedPortFirst(target, ports, rememberHost);
    for (unsigned short tryPort : ports) {
        ZENTO_CString attempt = SetUrlPort(ZENTO_CString(target), tryPort);
        // The members name the attempt under way and keep its values when the function returns,
        // also after a failure.
        port = tryPort;
        host = attempt;
        bool stopNow = false;
        int made = ProxyAttempt(proxy, attempt, directTimeout, proxyTimeout, &stopNow);
        // Another port would meet the same obstacle, such as a proxy that cannot be reached, so
        // the remaining ports are not tried.
        if (stopNow) {
            return 0;
        }
        if (made) {
            if (remember && !rememberHost.IsEmpty()) {
                RememberPort(rememberHost, tryPort);
            }
            return 1;
        }
        // An abort makes the running attempt fail like any other error; without this test the loop
        // would go on to the next port.
        if (AbortSet()) {
            return 0;
        }
    }
    return 0;
}

// 1 when this port's attempt stands; stopNow when no further port may be tried.
int ZENTO_CSocketConnection::ProxyAttempt(const ProxySettings& proxy, const ZENTO_CString& attempt,
                                          int directTimeout, int proxyTimeout, bool* stopNow) {
    // Without a proxy the target itself is connected, under directTimeout. The attempt stands only
    // when OnConnectionEstablished returns 0 as well.
    if (proxy.type == ProxySettings::Direct || proxy.type == ProxySettings::DirectToo) {
        return ConnectToHost(attempt.GetText(), directTimeout) == 0 &&
               OnConnectionEstablished() == 0;
    }
    if (proxy.type != ProxySettings::Http && proxy.type != ProxySettings::Socks4 &&
        proxy.type != ProxySettings::Socks5) {
        *stopNow = true;
        return 0;
    }
    ZENTO_CString proxyAddress;
    proxyAddress.Format(u"%s:%d", static_cast<const char16_t*>(proxy.host), proxy.port);
    // The proxy's address is the same for every port of the target, so failing to reach it ends
    // the whole connect. A refused handshake further down leaves stopNow false, and the next port
    // gets a new connection to the proxy.
    if (ConnectToHost(proxyAddress.GetText(), proxyTimeout) != 0) {
        *stopNow = true;
        return 0;
    }
    // Without the authorise flag the stored name and password are left out, and an empty user is
    // what makes the HTTP and SOCKS5 handshakes offer no login.
    ZENTO_CString user = proxy.authorise ? ZENTO_CString(proxy.user) : ZENTO_CString();
    ZENTO_CString password = proxy.authorise ? ZENTO_CString(proxy.password) : ZENTO_CString();
    int shaken = -1;
    if (proxy.type == ProxySettings::Http) {
        shaken = HttpConnectHandshake(attempt, user, password);
    } else if (proxy.type == ProxySettings::Socks4) {
        shaken = Socks4Handshake(attempt, user, password);
    } else {
        shaken = Socks5Handshake(attempt, user, password);
    }
    return shaken == 0;
}

// Opens the connection to an address that is needed here and now, either the target or the proxy
// itself, so the lookup argument is a fixed 1 and not the shared flag that ResolveTarget passes.
// Gives -1 for a null text or an unresolved name, otherwise ConnectAddress's result, where 0 means
// connected.
int ZENTO_CSocketConnection::ConnectToHost(const char16_t* hostText, int timeoutMs) {
    if (hostText == nullptr) {
        return -1;
    }
    ZENTO_CString resolvedText;
    unsigned short targetPort = 0;
    sockaddr_in address{};
    int resolved = 0;
    // A name that does not resolve is a failure here, never a connect to
    // whatever address the record happened to hold.
    if (!ResolveHostAddress(ZENTO_CString(hostText), resolvedText, &targetPort, &address, &resolved,
                            1, abortEvent) ||
        !resolved) {
        return -1;
    }
    return ConnectAddress(address, timeoutMs);
}

// A failed connect hands its own code on; a connection made but refused by OnConnectionEstablished
// gives -1.
int ZENTO_CSocketConnection::ConnectToHostAndEstablish(const char16_t* hostText, int timeoutMs) {
    int result = ConnectToHost(hostText, timeoutMs);
    if (result != 0) {
        return result;
    }
    return OnConnectionEstablished() != 0 ? -1 : 0;
}

int ZENTO_CSocketConnection::SendRequest(const void* bytes, int length) {
    return Send(bytes, length) < 1 ? -1 : 0;
}

int ZENTO_CSocketConnection::ReceiveReply(void* buffer, int length) {
    // For replies whose length is known beforehand: anything shorter is a failure.
    // totalReceiveTime is the limit when no replyTime is set.
    int got = Receive(buffer, length, replyTime != 0 ? replyTime : totalReceiveTime);
    return got == length ? 0 : -1;
}

// Splits the target into host and port for a handshake. A name left unresolved is no error here:
// the result is 0 with *outResolved 0, and the caller must look at that flag before using
// outAddress and otherwise send the name. Only a failed ResolveHostAddress gives -1.
int ZENTO_CSocketConnection::ResolveTarget(const ZENTO_CString& target, ZENTO_CString& outText,
                                           unsigned short* outPort, sockaddr_in* outAddress,
                                           int* outResolved) {
    ConnectCache& cache = ConnectCache::Instance();
    *outResolved = 0;
    if (!ResolveHostAddress(target, outText, outPort, outAddress, outResolved,
                            cache.resolveNames.load(), abortEvent)) {
        return -1;
    }
    if (!*outResolved) {
        // Later handshakes then hand names to the proxy without a lookup.
        cache.resolveNames.store(0);
    }
    return 0;
}

int ZENTO_CSocketConnection::HttpConnectHandshake(ZENTO_CString target, ZENTO_CString user,
                                                  ZENTO_CString password) {
    ZENTO_CString hostText;
    unsigned short targetPort = 0;
    sockaddr_in address{};
    int resolved = 0;
    if (ResolveTarget(target, hostText, &targetPort, &address, &resolved) != 0 ||
        HasControlCharacters(Ansi(hostText))) {
        return -1;
    }
    ZENTO_CString request;
    // An empty user leaves out the Proxy-Authorization line altogether.
    if (user.IsEmpty()) {
        request.Format(
            u"CONNECT %s:%d HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-agent: Mozilla/4.0\r\n\r\n",
            hostText, static_cast<int>(targetPort));
    } else {
        request.Format(
            u"CONNECT %s:%d HTTP/1.1\r\nConnection: Keep-Alive\r\nUser-agent: Mozilla/4.0\r\n"
            u"Proxy-Authorization: Basic %s\r\n\r\n",
            hostText, static_cast<int>(targetPort), MakeBasicAuthorization(user, password));
    }
    std::string bytes = Ansi(request);
    if (SendRequest(bytes.data(), static_cast<int>(bytes.size())) != 0) {
        return -1;
    }
    // One byte more than is asked for below, so the terminator at reply[got] has room even when
    // all 4095 bytes come.
    std::vector<char> reply(kHttpReplyBuffer, '\0');
    // The blank line ends the proxy's reply; what comes after it on this connection is the
    // target's.
    int got = ReceiveUntil(reply.data(), kHttpReplyBuffer - 1, "\r\n\r\n", 4, replyTime);
    if (got < 1) {
        return -1;
    }
    reply[static_cast<size_t>(got)] = '\0';
    // The status line alone, so that "HTTP/1.1 200" without a reason phrase
    // reads as 200 too.
    ZENTO_CString head(reply.data());
    int lineEnd = head.Find(u"\r\n");
    ZENTO_CString statusLine = lineEnd >= 0 ? head.Left(lineEnd) : head;
    // Tokens count from 0, so "HTTP/1.1 200 OK" gives "200" here. Any other status, such as 407
    // for a missing login, fails the handshake.
    if (GetToken(statusLine, u" ", 1).ToStdString() != u"200") {
        return -1;
    }
    return OnConnectionEstablished() == 0 ? 0 : -1;
}

// The name and password have no parameter names because this handshake does not send them: the
// user id field goes out empty.
int ZENTO_CSocketConnection::Socks4Handshake(ZENTO_CString target, ZENTO_CString, ZENTO_CString) {
    ZENTO_CString hostText;
    unsigned short targetPort = 0;
    sockaddr_in address{};
    int resolved = 0;
    if (ResolveTarget(target, hostText, &targetPort, &address, &resolved) != 0) {
        return -1;
    }
    // Version 4, command 1 for connect. With a resolved address and port 80 the whole request is
    // 04 01 00 50, the four address bytes and a zero that ends the empty user id: 9 bytes.
    std::string request = {0x04, 0x01};
    PutPort(request, targetPort);
    if (resolved) {
        PutAddress(request, address);
        request += '\0';
    } else {
        request += std::string("\0\0\0\x01\0", 5);
        request += Ansi(hostText);
        request += '\0';
    }
    // A SOCKS4 reply has 8 bytes whatever the outcome; 0x5A in the second one means granted.
    unsigned char reply[8] = {};
    if (SendRequest(request.data(), static_cast<int>(request.size())) != 0 ||
        ReceiveReply(reply, 8) != 0 || reply[1] != 0x5A) {
        return -1;
    }
    return OnConnectionEstablished() == 0 ? 0 : -1;
}

int ZENTO_CSocketConnection::Socks5Login(const ZENTO_CString& user, const ZENTO_CString& password) {
    std::string name = Ansi(user);
    std::string secret = Ansi(password);
    // One length byte each: a longer field would wrap, so it is refused.
    if (name.size() > kMaxSocksField || secret.size() > kMaxSocksField) {
        return -1;
    }
    // The login has a version of its own, 1 and not 5. User "ab" with password "xyz" goes out as
    // 01 02 61 62 03 78 79 7A.
    std::string request(1, '\x01');
    request += static_cast<char>(name.size());
    request += name;
    request += static_cast<char>(secret.size());
    request += secret;
    unsigned char reply[2] = {};
    if (SendRequest(request.data(), static_cast<int>(request.size())) != 0 ||
        ReceiveReply(reply, 2) != 0) {
        return -1;
    }
    return reply[1] == 0x00 ? 0 : -1;
}

// The CONNECT reply: 0 when the proxy reports success; the bound address
// that follows is read whole and dropped.
int ZENTO_CSocketConnection::Socks5ReadReply() {
    // Four fixed bytes and the first byte of the bound address. For a name that fifth byte is its
    // length, without which the rest could not be counted.
    unsigned char head[5] = {};
    if (ReceiveReply(head, 5) != 0) {
        return -1;
    }
    int rest = 0;
    // The rest is what the address still lacks plus two port bytes: IPv4 has 3 of its 4 bytes
    // left, which gives 5, and IPv6 15 of 16, which gives 17. A name has all its bytes left, since
    // the fifth byte was only its length.
    switch (head[3]) {
        case 0x01:
            rest = 5;
            break;
        case 0x03:
            rest = head[4] + 2;
            break;
        case 0x04:
            rest = 17;
            break;
        default:
            return -1;
    }
    // Sized for the longest name, 255 bytes and the port. These bytes must be taken off the
    // connection, or they would be read later as the target's first data.
    unsigned char bound[255 + 2] = {};
    if (ReceiveReply(bound, rest) != 0) {
        return -1;
    }
    return head[1] == 0x00 ? 0 : -1;
}

int ZENTO_CSocketConnection::Socks5Handshake(ZENTO_CString target, ZENTO_CString user,
                                             ZENTO_CString password) {
    ZENTO_CString hostText;
    unsigned short targetPort = 0;
    sockaddr_in address{};
    int resolved = 0;
    if (ResolveTarget(target, hostText, &targetPort, &address, &resolved) != 0) {
        return -1;
    }
    std::string name = Ansi(hostText);
    // The name matters only when it is to be sent. Its length travels in one byte, so 255 is the
    // most, and an empty name would give the proxy nothing to look up.
    if (!resolved && (name.empty() || name.size() > kMaxSocksField)) {
        return -1;
    }
    // Version 5, the number of methods, then the methods: 0 is no login, 2 is user and password.
    // The explicit lengths keep the zero byte, where a plain literal would end.
    std::string greeting =
        user.IsEmpty() ? std::string("\x05\x01\x00", 3) : std::string("\x05\x02\x00\x02", 4);
    unsigned char method[2] = {};
    if (SendRequest(greeting.data(), static_cast<int>(greeting.size())) != 0 ||
        ReceiveReply(method, 2) != 0 || method[0] != 0x05) {
        return -1;
    }
    // A login is sent only when the proxy picks the method and it was offered. Method 0 goes
    // straight on, even if a user was given; any other answer, 0xFF for "none acceptable"
    // included, fails.
    if (method[1] == 0x02 && !user.IsEmpty()) {
        if (Socks5Login(user, password) != 0) {
            return -1;
        }
    } else if (method[1] != 0x00) {
        return -1;
    }
    // Version 5, command 1 for connect and a reserved zero; the address type, the address and the
    // port follow in this order.
    std::string request("\x05\x01\x00", 3);
    if (resolved) {
        request += '\x01';
        PutAddress(request, address);
    } else {
        // Type 3 is a name with its length in front, which the proxy looks up itself: "abc"
        // becomes 03 03 61 62 63.
        request += '\x03';
        request += static_cast<char>(name.size());
        request += name;
    }
    PutPort(request, targetPort);
    if (SendRequest(request.data(), static_cast<int>(request.size())) != 0 ||
        Socks5ReadReply() != 0) {
        return -1;
    }
    return OnConnectionEstablished() == 0 ? 0 : -1;
}

// Connects to the target on the first port that works: its own, then ports that worked earlier in
// this run of the program, then a fixed list. Gives 1 when connected and 0 when every port failed,
// the connect was aborted or a pointer is null.
int ConnectWithPortFallback(ProxySettings proxy, ZENTO_CSocketConnection* connection,
                            const char16_t* target, int directTimeout, int proxyTimeout) {
    // Both objects are shared by all callers and are never deleted, so a thread still connecting
    // while the program ends finds them alive.
    static std::mutex* lock = new std::mutex();
    static std::vector<unsigned short>* goodPorts = new std::vector<unsigned short>();
    if (connection == nullptr || target == nullptr) {
        return 0;
    }
    std::vector<unsigned short> ports;
    // A port already listed keeps its earlier place and is not tried twice.
    auto add = [&ports](unsigned short port) {
        if (std::find(ports.begin(), ports.end(), port) == ports.end())
            ports.push_back(port);
    };
    unsigned short targetPort = 0;
    if (GetPortFromAddress(target, &targetPort)) {
        ports.push_back(targetPort);
    }
    {
        // Held only for copying the list. The connects below can take long and run without the
        // lock.
        std::lock_guard<std::mutex> guard(*lock);
        for (unsigned short port : *goodPorts) add(port);
    }
    // A proxy puts 443 before 2041, no proxy the other way round. For a target on port 80, no
    // proxy and 443 as the one good port, the order is 80, 443, 2041, 2042, 5190, 21.
    for (unsigned short port : proxy.type != 0 ? std::vector<unsigned short>{443, 2041}
                                               : std::vector<unsigned short>{2041, 443}) {
        add(port);
    }
    for (unsigned short port : {80, 2042, 5190, 21}) add(port);
    for (unsigned short port : ports) {
        ZENTO_CString attempt = SetUrlPort(ZENTO_CString(target), port);
        if (!attempt.IsEmpty() && connection->ConnectThroughProxy(proxy, attempt.GetText(),
                                                                  directTimeout, proxyTimeout, 0)) {
            std::lock_guard<std::mutex> guard(*lock);
            auto at = std::find(goodPorts->begin(), goodPorts->end(), port);
            // A port new to the list goes to its end; a known one trades places with the first, so
            // {443, 80, 21} becomes {21, 80, 443} after a success on 21. The search is done under
            // the lock because other threads may have changed the list since it was copied.
            if (at == goodPorts->end()) {
                goodPorts->push_back(port);
            } else {
                std::iter_swap(goodPorts->begin(), at);
            }
            return 1;
        }
        // Looked at after each failure, so that a connection being destroyed does not work through
        // the remaining ports.
        HANDLE abort = connection->GetEventDestroy();
        if (attempt.IsEmpty() ||
            (abort != nullptr && WaitForSingleObject(abort, 0) == WAIT_OBJECT_0)) {
            return 0;
        }
    }
    return 0;
}
