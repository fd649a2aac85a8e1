#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>
#include <optional>
#include <functional>
#include <string>

#include "tests/peers/OscarRateMeter.h"
#include "tests/peers/OscarScenario.h"
#include "tests/peers/OscarWire.h"

namespace peers::oscar {

// Where a connection's sign-on stands; touched by the connection's own thread only.
struct SignOnState {
    Server role = Server::Login;  // an icon cookie on the service port makes it Icon
    std::string uin;
    Bytes key;                        // the login key handed out on this connection
    bool hello = false;               // login: the client's channel-1 hello came
    bool signedOn = false;            // login: authorised; service and icon: cookie taken
    bool ready = false;               // the client sent (1,2)
    bool ratesAcknowledged = false;   // the client sent (1,8)
    std::atomic<bool> paused{false};  // service: the server sent (1,0x0B)
    std::string reason;               // why the server ends the connection
    std::optional<uint16_t> lastSequence;
    RateMeter rates;  // service and icon: from the cookie on
};

// One client connection of the fake OSCAR server. Sends come from the
// connection's thread and from tests, one at a time.
class OscarConnection {
public:
    OscarConnection(uint64_t id, Server listener, int fd, uint16_t sequence);

    uint64_t Id() const { return m_id; }
    Server Listener() const { return m_listener; }
    SignOnState& State() { return m_state; }
    const SignOnState& State() const { return m_state; }
    bool DropRequested() const { return m_dropRequested; }

    // Each frame takes the connection's next sequence number.
    bool SendFrame(uint8_t channel, const Bytes& data);
    bool SendRaw(const Bytes& bytes);
    // A reply without its own request id takes the one it answers (or 0,
    // for the replies that AnswerWithIdZero names).
    bool SendSnac(const SnacOut& s, uint32_t answering);
    // The key, login and information-service replies go out with request id 0.
    void AnswerWithIdZero(bool zero) { m_zeroReplyIds = zero; }
    // Shuts the socket down, which ends the connection's thread; false once detached.
    bool RequestDrop();
    // From here on nothing is written to the descriptor, which its listener closes.
    void Detach();

    // A link that stops answering without closing: while stalled nothing is
    // read and nothing is written; what would have been written is held
    // and goes out, in order, when the link resumes. False once detached.
    bool Stall();
    bool Resume();
    bool Stalled();
    // Bytes the client sent that wait unread on the socket (while stalled:
    // what it wrote since); 0 once detached.
    size_t UnreadBytes();
    // Waits while stalled, until resumed, dropped or stopping() says so:
    // true when it may read again.
    bool WaitWhileStalled(const std::function<bool()>& stopping);

private:
    bool WriteAll(const Bytes& bytes);

    const uint64_t m_id;
    const Server m_listener;
    SignOnState m_state;
    std::atomic<bool> m_dropRequested{false};
    std::atomic<bool> m_zeroReplyIds{false};
    std::mutex m_sendMutex;  // guards the four below
    int m_fd;
    uint16_t m_sequence;
    bool m_stalled = false;
    std::vector<Bytes> m_held;
    std::condition_variable m_stallChanged;
};

}  // namespace peers::oscar
