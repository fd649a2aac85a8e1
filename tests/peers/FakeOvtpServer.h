// A fake OVTP deployment on 127.0.0.1: a redirect server that answers one
// line of chat-server addresses, and a chat server that speaks the packet
// protocol by a scenario. Every packet a client sends is recorded with its
// header and body and checked against the layouts; whatever does not fit is
// kept as a violation for the test to assert on.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/peers/OvtpWire.h"

namespace peers::ovtp {

using Millis = std::chrono::milliseconds;

struct ClientPacket {
    uint64_t connection = 0;  // id of the connection it came on (1 for the first)
    Header header;
    Bytes body;
    std::string bodyError;                           // "" when the body fits the layout of its code
    std::chrono::steady_clock::time_point received;  // for keep-alive timing
};

class FakeOvtpServer;

// One accepted client connection. Its send operations may be called from any
// thread (tests) and from the server's hooks; sends are serialised.
class Connection {
public:
    uint64_t id() const { return id_; }
    // Sends one packet; sequence 0 takes the connection's own next number.
    bool Send(uint32_t code, const Bytes& body, uint32_t sequence = 0);
    bool SendRaw(const Bytes& bytes);
    // Sends the bytes in pieces of `chunk` bytes with a pause between them, so
    // that the client sees them in separate segments.
    bool SendSplit(const Bytes& bytes, size_t chunk = 1, Millis gap = Millis(2));
    // Several packets in one write.
    bool SendJoined(const std::vector<Bytes>& packets);
    // The first `keep` bytes of the packet, then the connection is closed.
    bool SendTruncatedAndClose(const Bytes& packet, size_t keep);
    void Close();
    // A stalled connection is neither read nor answered until resumed.
    void Stall(bool on) { stalled_ = on; }
    bool stalled() const { return stalled_; }
    bool closed() const { return closed_; }
    std::string login() const;
    bool loggedIn() const { return loggedIn_; }
    // Builds a packet with the connection's next sequence (for SendJoined/SendSplit).
    Bytes MakePacket(uint32_t code, const Bytes& body, uint32_t sequence = 0);

private:
    friend class FakeOvtpServer;
    Connection(FakeOvtpServer& server, uint64_t id, int fd);
    bool WriteAll(const uint8_t* data, size_t size);
    void NoteSent(const Bytes& bytes);

    FakeOvtpServer& server_;
    const uint64_t id_;
    mutable std::mutex sendMutex_;  // guards fd_ for writers
    std::mutex parseMutex_;         // guards outgoingParse_; taken before the server's lock
    int fd_;
    std::atomic<bool> stalled_{false};
    std::atomic<bool> closed_{false};
    std::atomic<bool> closeRequested_{false};
    std::atomic<bool> loggedIn_{false};
    std::atomic<uint32_t> sequence_{0};
    std::string login_;    // under server's mutex
    Bytes outgoingParse_;  // under parseMutex_: sent bytes that do not yet form a whole packet
    // Server thread only.
    Bytes inbox_;
    std::optional<uint32_t> lastFixedSequence_;
};

struct Account {
    std::string password;
    bool accept = true;
    std::u16string rejectReason = u"Учётная запись заблокирована";
};

// The three strings a client announces in its login.
struct ClientStrings {
    std::u16string displayName;
    std::u16string language;
    std::u16string clientId;
    bool operator==(const ClientStrings&) const = default;
};

// What this client announces: "MobileVelotak 3.1.7", "ru" and its
// identification string.
ClientStrings VelotakClientStrings();

struct Scenario {
    std::map<std::string, Account> accounts;
    // When set, a login must announce exactly these strings; any other is
    // refused with unknownClientReason and recorded as a violation.
    std::optional<ClientStrings> requiredClient;
    std::u16string unknownClientReason = u"Неизвестный клиент";
    bool acceptAnyLogin = false;
    std::u16string badLoginReason = u"Неверное имя или пароль";
    bool closeAfterReject = false;
    uint32_t keepAlivePeriod = 30;  // seconds, announced in the hello answer
    bool answerHello = true;
    bool stallNewConnections = false;
    // Sent right after a login is accepted, in this order.
    std::optional<ContactList> contactList;
    // Keeps each account's list from its first login on (made from
    // contactList) and applies to it the adds and changes the account sends,
    // deletions included, so that its next login brings them.
    bool keepLists = false;
    std::vector<std::pair<uint32_t, Bytes>> afterLogin;
    // Offline letters the server keeps, by letter id, each an offline
    // letter's body (BuildOfflineLetter): sent after the list and afterLogin
    // at every login, until the client acknowledges it (0x101E), when the
    // server deletes it.
    std::vector<std::pair<uint64_t, Bytes>> offlineLetters;
    // Directory that searches are answered from; a search that finds nobody
    // gets an empty table, or a header alone with this status when it is not 1.
    std::vector<DirectoryEntry> directory;
    uint32_t notFoundStatus = 1;
    // False leaves searches for the test to answer (in its own order).
    bool answerSearches = true;
    // A new login of an account must go on with the sequence numbers of its
    // last connection (one session reconnecting); off where separate program
    // runs log in with the same account.
    bool sequenceAcrossLogins = true;
    // The address that receipts of SMS must name; empty accepts any.
    std::string smsServiceAddress;

    enum class RedirectMode { Answer, Silent, Close };
    RedirectMode redirectMode = RedirectMode::Answer;
    // The line the redirect server sends; empty: "127.0.0.1:<chat port>\n".
    std::string redirectLine;

    // Called on the server thread after the built-in handling of each packet.
    std::function<void(Connection&, const ClientPacket&)> onPacket;
    // Called on the server thread after a login was accepted and the list sent.
    std::function<void(Connection&)> onLoginAccepted;
};

// Named scenarios shared by the standalone program and tests: "default"
// (user@example.ru/secret accepted, blocked@example.ru refused),
// "accept-all", "reject" (every login refused, then closed), "contact-list"
// (the sample list and one status after any login), "logout" (any login,
// then a logout with flags 0x30).
Scenario MakeScenario(const std::string& name, bool* known = nullptr);

class FakeOvtpServer {
public:
    explicit FakeOvtpServer(Scenario scenario = {});
    ~FakeOvtpServer();
    FakeOvtpServer(const FakeOvtpServer&) = delete;
    FakeOvtpServer& operator=(const FakeOvtpServer&) = delete;

    // Port 0 lets the system choose. False when a socket could not be set up.
    bool Start(uint16_t chatPort = 0, uint16_t redirectPort = 0);
    void Stop();
    uint16_t chatPort() const { return chatPort_; }
    uint16_t redirectPort() const { return redirectPort_; }
    std::string ChatAddress() const;  // "127.0.0.1:<chat port>"

    // Changes the scenario while running (under the server's lock).
    void UpdateScenario(const std::function<void(Scenario&)>& change);

    size_t RedirectCount() const;
    size_t ConnectionCount() const;
    // The index-th accepted connection (0 = first), waiting for it.
    std::shared_ptr<Connection> WaitForConnection(Millis timeout, size_t index = 0);
    std::shared_ptr<Connection> Latest() const;
    // The latest connection on which this login was accepted, waiting for it.
    std::shared_ptr<Connection> WaitForLogin(const std::string& login, Millis timeout);
    // Waits until the client has closed (or lost) the connection.
    bool WaitForClose(const Connection& c, Millis timeout);

    // Shorthands on the latest connection; false when there is none.
    bool Send(uint32_t code, const Bytes& body, uint32_t sequence = 0);
    bool SendRaw(const Bytes& bytes);

    std::vector<ClientPacket> Packets() const;
    std::vector<ClientPacket> PacketsWithCode(uint32_t code) const;
    // The index-th packet with this code since the start (or the last clear).
    std::optional<ClientPacket> WaitForPacket(uint32_t code, Millis timeout, size_t index = 0);
    std::vector<std::string> Violations() const;
    // With keepLists: the account's list as the server holds it now.
    std::optional<ContactList> ListOf(const std::string& login) const;
    std::vector<uint64_t> AcknowledgedLetters() const;
    // The ids of the offline letters the server keeps still.
    std::vector<uint64_t> KeptLetters() const;
    // Forgets the packets, violations, acknowledged letters and the messages
    // already receipted.
    void ClearRecords();

private:
    friend class Connection;
    struct SentMessage {
        uint64_t connection;
        uint32_t id, flags;
        std::string from;
        bool receipted = false;
    };

    void ChatLoop();
    void RedirectLoop();
    void Accept();
    bool ReadFrom(const std::shared_ptr<Connection>& c);
    bool ProcessInbox(const std::shared_ptr<Connection>& c);
    void HandlePacket(Connection& c, ClientPacket p);
    void CheckHeader(Connection& c, const ClientPacket& p);
    void CheckReceipt(Connection& c, const ClientPacket& p);
    void CheckLetterAck(Connection& c, const ClientPacket& p);
    void AnswerLogin(Connection& c, const ClientPacket& p);
    void AnswerSearch(Connection& c, const ClientPacket& p);
    void AnswerListEdit(Connection& c, const ClientPacket& p);
    // Caller holds mutex_; the account's kept list, made on first need.
    ContactList* KeptList(const std::string& login);
    void NoteServerPacket(Connection& c, const Header& h, const Bytes& body);
    void AddViolation(std::string text);
    void MarkClosed(Connection& c);

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    Scenario scenario_;
    std::vector<std::shared_ptr<Connection>> connections_;
    std::vector<ClientPacket> packets_;
    std::vector<std::string> violations_;
    std::vector<SentMessage> sentMessages_;
    std::vector<uint64_t> sentLetters_, ackedLetters_;
    std::map<std::string, uint32_t> lastFixedSequenceByLogin_;
    std::map<std::string, ContactList> lists_;  // with keepLists, by login
    size_t redirectCount_ = 0;

    int chatListen_ = -1, redirectListen_ = -1;
    uint16_t chatPort_ = 0, redirectPort_ = 0;
    std::atomic<bool> stop_{false};
    std::thread chatThread_, redirectThread_;
};

}  // namespace peers::ovtp
