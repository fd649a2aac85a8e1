// The demo network on loopback: the fake OVTP server's redirect and chat
// servers with a world behind them. Any login and password are accepted; each
// login starts with the demo contact list and keeps, for as long as the
// program runs, what it tells the network (contacts added, changed or
// deleted, its own status, the authorisation it gave). A few contacts change
// presence now and then, one answers every message, one types, one asks for
// authorisation at every login until it is given. Logins on the network at the
// same time see each other's status and messages when they have each other in
// their lists. Beside it, the ICQ demo (DemoIcq.h) on its own login, service
// and icon ports.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "imcore/ChatMessage.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tools/localnet/DemoRoster.h"

namespace localnet {

using Millis = std::chrono::milliseconds;

struct DemoOptions {
    uint16_t chatPort = 0;  // 0: the system chooses
    uint16_t redirectPort = 0;
    uint32_t seed = 1;  // which contact changes presence, and to what
    // 0 turns a timer off.
    Millis presenceEvery{7000};  // one restless contact changes presence
    Millis typingEvery{20000};   // the typist types to everyone who has him
    Millis replyDelay{800};      // the echo's answer, the typist's notice
};

class DemoNetwork {
public:
    // Receives one line per event (logins, requests, presence changes and
    // anything the client sent that does not fit the wire format).
    using Log = std::function<void(const std::string&)>;

    explicit DemoNetwork(DemoOptions options = {}, Log log = {});
    ~DemoNetwork();
    DemoNetwork(const DemoNetwork&) = delete;
    DemoNetwork& operator=(const DemoNetwork&) = delete;

    // False when a port could not be opened.
    bool Start();
    void Stop();
    uint16_t chatPort() const { return m_server.chatPort(); }
    uint16_t redirectPort() const { return m_server.redirectPort(); }
    uint16_t icqLoginPort() const { return m_icq.LoginPort(); }

private:
    using Connection = peers::ovtp::Connection;
    using Clock = std::chrono::steady_clock;

    struct Outgoing {
        std::shared_ptr<Connection> to;
        uint32_t code = 0;
        peers::ovtp::Bytes body;
    };
    // What one login has told the network.
    struct LoginState {
        std::vector<peers::ovtp::ClContact> contacts;  // server id = 20 + position
        Presence own{0, ""};
        std::u16string ownText;
        bool askerAnswered = false;
    };
    struct Live {
        std::shared_ptr<Connection> connection;
        std::string login;
    };

    peers::ovtp::Scenario MakeScenario();
    void OnLogin(Connection& c);
    void OnPacket(Connection& c, const peers::ovtp::ClientPacket& p);
    // The handlers below run under m_mutex and only collect what to send.
    void OnChatMessage(const std::string& login, const peers::ovtp::ClientPacket& p,
                       const std::shared_ptr<Connection>& from, std::vector<Outgoing>& out);
    void OnAddContact(const std::string& login, const peers::ovtp::Bytes& body,
                      const std::shared_ptr<Connection>& from, std::vector<Outgoing>& out);
    void OnModifyContact(const std::string& login, const peers::ovtp::Bytes& body);
    void OnAuthorize(const std::string& login, const peers::ovtp::Bytes& body);
    void OnOwnStatus(const std::string& login, const peers::ovtp::Bytes& body,
                     std::vector<Outgoing>& out);

    LoginState& StateOf(const std::string& login);
    static peers::ovtp::ClContact* FindRecord(LoginState& s, const std::string& address);
    Presence PresenceOf(const std::string& address, std::u16string* text = nullptr) const;
    bool IsLive(const std::string& login) const;
    peers::ovtp::Bytes ContactListFor(const LoginState& s) const;
    peers::ovtp::Bytes StatusBody(const std::string& address) const;
    // Every live connection whose list holds the address.
    std::vector<std::shared_ptr<Connection>> Watchers(const std::string& address);
    void Later(Millis delay, Outgoing what);
    uint32_t NextMessageId() { return ++m_messageId; }

    void TimerLoop();
    void MovePresence(std::vector<Outgoing>& out);
    void Type(std::vector<Outgoing>& out);
    void DropClosed(std::vector<Outgoing>& out);
    void ReportViolations();
    void Say(const std::string& line) const;
    static void Send(const std::vector<Outgoing>& out);

    const DemoOptions m_options;
    const Log m_log;
    const std::vector<DemoPerson> m_people;

    std::mutex m_mutex;  // guards everything below up to m_server
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::map<std::string, LoginState> m_logins;
    std::map<std::string, Presence> m_presence;  // the demo people by address
    std::vector<Live> m_live;
    std::multimap<Clock::time_point, Outgoing> m_later;
    Clock::time_point m_nextPresence, m_nextTyping, m_nextHousekeeping;
    std::mt19937 m_random;
    uint32_t m_messageId = 0;

    peers::ovtp::FakeOvtpServer m_server;
    peers::oscar::FakeOscarServer m_icq;
    std::thread m_timer;
};

}  // namespace localnet
