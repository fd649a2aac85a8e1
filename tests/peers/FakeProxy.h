#pragma once
// A scripted SOCKS4/4a, SOCKS5 (with user/password) and HTTP CONNECT proxy on
// 127.0.0.1. It records what each client sent, then answers as the scenario
// says: a tunnel relayed to a target, a refusal, a short reply, silence or a
// close. Written from the wire formats alone, independent of the client code.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "tests/peers/LoopbackServer.h"

namespace peers {

enum class ProxyProtocol { Socks4, Socks5, HttpConnect };

enum class ProxyBehaviour {
    Accept,            // success reply, then relay between client and target
    Refuse,            // SOCKS4 status 91, SOCKS5 reply code, HTTP 403 (or rawReply)
    Silence,           // read the client's first message, then never answer
    SilenceAtConnect,  // SOCKS5: negotiate the method (and login), then stay silent
    Close,             // read the client's first message, then close
    ShortReply,        // connect the target, send half of the success reply, close
};

struct FakeProxyOptions {
    ProxyProtocol protocol = ProxyProtocol::Socks5;
    ProxyBehaviour behaviour = ProxyBehaviour::Accept;
    // Non-zero: every tunnel goes to 127.0.0.1:targetPort, whatever the client
    // named (so tests may name hosts that do not resolve). 0: to what it named.
    uint16_t targetPort = 0;
    // Non-empty: the proxy demands this login (SOCKS5 method 2, HTTP Basic);
    // a missing or wrong one is refused (SOCKS5 status 1, HTTP 407).
    std::string user;
    std::string password;
    // SOCKS5 method byte to answer instead of the proxy's own choice (0xFF, or 2
    // when the client did not offer it); -1 keeps the proxy's choice.
    int socks5Method = -1;
    uint8_t socks5BoundType = 1;  // 1 IPv4, 3 name, 4 IPv6 in the CONNECT reply
    std::string socks5BoundName = "bound.proxy.test";
    uint8_t socks5RefuseCode = 0x05;  // connection refused
    uint8_t socks4RefuseStatus = 0x5B;
    // Replaces the final reply (HTTP status and headers with the empty line,
    // SOCKS4 8 bytes, SOCKS5 CONNECT reply) byte for byte.
    std::string rawReply;
    // Sent in the same segment right after the success reply.
    std::string earlyData;
    // Also waits (bounded) for the target's first bytes and sends them with the reply.
    bool earlyFromTarget = false;
};

// What one client sent before its tunnel opened (or was refused).
struct ProxyRequest {
    std::string raw;               // every byte, in order
    int version = 0;               // 4 or 5; 0 for HTTP
    int command = 0;               // SOCKS command byte
    std::vector<uint8_t> methods;  // SOCKS5 greeting
    std::string userId;            // SOCKS4
    bool subNegotiated = false;    // SOCKS5 user/password step happened
    std::string user;              // SOCKS5 login, or decoded from HTTP Basic
    std::string password;
    uint8_t addressType = 0;  // SOCKS5 1/3/4; SOCKS4: 1 plain, 3 for the 4a name form
    std::string host;         // dotted address or name as sent
    uint16_t port = 0;
    std::string httpHead;       // HTTP: the request up to and including the empty line
    std::string authorization;  // HTTP: the Proxy-Authorization value
    bool tunnelOpened = false;
};

class FakeProxy : public LoopbackServer {
public:
    explicit FakeProxy(FakeProxyOptions options) : options_(std::move(options)) {}
    ~FakeProxy() override { Stop(); }

    // One record per connection, made when its handshake ends, just after the
    // proxy's last answer: wait with WaitForRequests before reading them.
    std::vector<ProxyRequest> Requests() const;
    // Waits until count requests were recorded; false on time-out.
    bool WaitForRequests(size_t count, int timeoutMs) const;

protected:
    void Serve(int fd) override;

private:
    enum class Next { Relay, Silence, Close };
    Next Socks4(int fd, ProxyRequest& rec, int& target);
    Next Socks5(int fd, ProxyRequest& rec, int& target);
    Next Http(int fd, ProxyRequest& rec, int& target);
    bool Socks5Login(int fd, ProxyRequest& rec);
    Next Finish(int fd, const std::string& success, const std::string& refusal, int& target,
                ProxyRequest& rec);
    int ConnectTarget(const std::string& host, uint16_t port);
    std::string Socks5Reply(uint8_t code) const;
    void Relay(int client, int target);
    void Record(const ProxyRequest& rec);

    const FakeProxyOptions options_;
    mutable std::mutex mutex_;
    std::vector<ProxyRequest> requests_;
};

// Standard base64 decoding; empty on malformed input.
std::string DecodeBase64(const std::string& text);

}  // namespace peers
