// A fake ICQ deployment on 127.0.0.1 for the OSCAR engine's tests: a login
// server (MD5 sign-on), a service server (cookie sign-on, the set-up replies,
// the server-side list, then whatever a scenario scripts) and an icon server.
// Every frame and every SNAC a client sends is recorded per connection; a
// frame that does not read drops that connection alone, with the reason kept.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "tests/peers/OscarRateMeter.h"
#include "tests/peers/OscarScenario.h"
#include "tests/peers/OscarServerBodies.h"
#include "tests/peers/OscarServerList.h"
#include "tests/peers/OscarWire.h"

namespace peers::oscar {

using Millis = std::chrono::milliseconds;

struct RecordedFrame {
    uint64_t connection = 0;
    Server server = Server::Login;  // the role of the connection when it came
    uint8_t channel = 0;
    uint16_t sequence = 0;
    Bytes data;
};

struct RecordedSnac {
    uint64_t connection = 0;
    Server server = Server::Login;
    uint16_t sequence = 0;  // of the frame that carried it
    uint16_t family = 0;
    uint16_t subtype = 0;
    uint16_t flags = 0;
    uint32_t requestId = 0;
    Bytes data;  // the payload behind the 10-byte header
    // Sent while its rate class was limited (or past the disconnect line):
    // the server did not serve it.
    bool rateDropped = false;
    // Its rate class's average once it was counted; 0 when no class governs it.
    uint32_t rateLevel = 0;
    // When its frame was read, on the steady clock.
    std::chrono::steady_clock::time_point at{};
};

struct ConnectionInfo {
    uint64_t id = 0;  // 1 for the first connection on any listener
    Server listener = Server::Login;
    Server role = Server::Login;  // an icon cookie on the service port makes it Icon
    std::string uin;
    bool signedOn = false;  // login: authorised; service and icon: cookie taken
    bool ready = false;     // the client sent (1,2)
    bool closed = false;
    std::string closeReason;  // why the server ended it, or "closed by client"
};

class OscarListener;
class OscarConnection;

// The three ports to listen on; 0 lets the system choose.
struct OscarPorts {
    uint16_t login = 0;
    uint16_t service = 0;
    uint16_t icon = 0;
};

class FakeOscarServer {
public:
    using Ports = OscarPorts;

    explicit FakeOscarServer(Scenario scenario = {});
    ~FakeOscarServer();
    FakeOscarServer(const FakeOscarServer&) = delete;
    FakeOscarServer& operator=(const FakeOscarServer&) = delete;

    // Port 0 lets the system choose. False when a listener could not be set up.
    // One start per object.
    bool Start(Ports ports = {});
    void Stop();
    uint16_t LoginPort() const;
    uint16_t ServicePort() const;
    uint16_t IconPort() const;
    std::string LoginAddress() const;  // "127.0.0.1:<login port>"

    // Changes the scenario while running (under the server's lock).
    void UpdateScenario(const std::function<void(Scenario&)>& change);

    // Sends to one connection: a SNAC (request id 0 unless given), a frame on
    // any channel, raw bytes, a sign-off (channel 4 with TLV 9 and 0x0B).
    bool Push(uint64_t connection, const SnacOut& snac);
    // To the latest service connection whose client is ready.
    bool PushToClient(const SnacOut& snac);
    bool SendFrame(uint64_t connection, uint8_t channel, const Bytes& data);
    bool SendRaw(uint64_t connection, const Bytes& bytes);
    bool SignOff(uint64_t connection, uint16_t reason, const std::string& text);
    // Closes the connection at once; false when it is gone already.
    bool Drop(uint64_t connection);
    // The link stops answering without closing, as a mobile link dies: the
    // server reads nothing the client sends and nothing reaches the client,
    // until Resume (what was held arrives then, and what the client sent
    // is read) or Drop. False when the connection is gone.
    bool Stall(uint64_t connection);
    bool Resume(uint64_t connection);
    // What the client sent on the connection that the server has not read:
    // on a stalled link, what the client wrote since the stall.
    size_t UnreadBytes(uint64_t connection);
    // Pauses a service connection (1,0x0B), as a server does before it
    // moves its clients; the client's acknowledgement gets the scenario's
    // pause answer.
    bool PauseClient(uint64_t connection);
    // A service cookie for uin as the login server would hand out, so that a
    // client can be put on the service server without signing on first.
    Bytes GrantServiceCookie(const std::string& uin);

    std::vector<ConnectionInfo> Connections() const;
    std::optional<ConnectionInfo> Connection(uint64_t id) const;
    std::vector<RecordedFrame> Frames() const;
    std::vector<RecordedFrame> FramesOn(uint64_t connection) const;
    std::vector<RecordedSnac> Snacs() const;
    std::vector<RecordedSnac> SnacsOn(uint64_t connection) const;
    std::vector<RecordedSnac> SnacsOf(uint16_t family, uint16_t subtype) const;
    // Login: channel-1 hellos; service and icon: cookie frames of that role.
    int SignOnAttempts(Server server) const;
    int AcceptedCount(Server listener) const;
    std::vector<Bytes> UploadedIcons() const;
    // Messages kept for recipients that were not signed on (see
    // errorForOfflineRecipients), as (recipient, the message's TLVs).
    std::vector<std::pair<std::string, std::vector<Tlv>>> KeptForOfflineRecipients() const;
    // With keepLists: the account's list as the server holds it now.
    std::optional<Roster> ListOf(const std::string& uin) const;
    // Client frames against the rules the server checks (sequence numbering,
    // client-ready only after the rate acknowledgement, SNACs within the
    // rate classes: each one dropped for the rate, and a disconnect for it).
    std::vector<std::string> Violations() const;
    void ClearRecords();

    // Polls the condition every few milliseconds; it may call the accessors.
    bool WaitUntil(const std::function<bool()>& condition, Millis timeout) const;
    std::optional<RecordedSnac> WaitForSnac(uint16_t family, uint16_t subtype, Millis timeout,
                                            size_t index = 0) const;
    // The first service connection whose client sent client-ready.
    std::optional<ConnectionInfo> WaitForReady(Millis timeout) const;
    bool WaitForClosed(uint64_t connection, Millis timeout) const;

private:
    friend class OscarListener;
    using ConnectionPtr = std::shared_ptr<OscarConnection>;

    enum class CookieKind { Service, Icon };
    struct CookieGrant {
        CookieKind kind;
        std::string uin;
    };
    // Byte strings ordered as such: GCC 12 at -O2 warns falsely on the
    // vector's own three-way comparison inlined into a map or set.
    struct BytesOrder {
        bool operator()(const Bytes& a, const Bytes& b) const {
            return std::string_view(reinterpret_cast<const char*>(a.data()), a.size()) <
                   std::string_view(reinterpret_cast<const char*>(b.data()), b.size());
        }
    };

    void Serve(OscarListener& listener, Server kind, int fd);
    bool HandleFrame(OscarConnection& c, const RecordedFrame& f);
    bool HandleLoginHello(OscarConnection& c, const Bytes& data);
    bool HandleCookie(OscarConnection& c, const Bytes& data);
    bool HandleSnac(OscarConnection& c, const Snac& s);
    // Meters the SNAC by the connection's rate classes, noting in record
    // whether it was dropped and the level: false when the connection is to end.
    bool MeterSnac(OscarConnection& c, const Snac& s, RecordedSnac& record);
    // What the rate meter takes for now: the scenario's meter clock, or the
    // steady clock.
    RateMeter::Clock::time_point MeterNow() const;
    // The rate reply the connection of that role gets and is held to.
    Bytes RateReplyFor(Server role) const;
    bool HandleLoginSnac(OscarConnection& c, const Snac& s);
    bool HandleKeyRequest(OscarConnection& c, const Snac& s);
    bool HandleLoginRequest(OscarConnection& c, const Snac& s);
    bool HandleServiceSnac(OscarConnection& c, const Snac& s);
    bool HandleFamilyVersions(OscarConnection& c, const Snac& s);
    bool HandleClientReady(OscarConnection& c);
    bool HandleListRequest(OscarConnection& c, const Snac& s);
    bool HandleListEdit(OscarConnection& c, const Snac& s);
    bool HandleMetaRequest(OscarConnection& c, const Snac& s);
    // Information requests (type 0x07D0) by their subtype; body is what
    // follows the subtype in the envelope.
    bool HandleInfoRequest(OscarConnection& c, const Snac& s, uint16_t sequence, uint16_t subtype,
                           const Bytes& body);
    bool HandleServiceRequest(OscarConnection& c, const Snac& s);
    bool HandleIconRequest(OscarConnection& c, const Snac& s);
    bool HandleIconUpload(OscarConnection& c, const Snac& s);
    bool AnswerScripted(OscarConnection& c, const Snac& s);
    // The older and rarer ways in (FakeOscarServerRareRequests.cpp): the
    // sign-on with the roasted password in the first frame, registration,
    // the password change and the pause of a service connection.
    bool HandleLegacyLogin(OscarConnection& c, const std::vector<Tlv>& tlvs);
    bool HandleRegistrationImageRequest(OscarConnection& c, const Snac& s);
    bool HandleRegistration(OscarConnection& c, const Snac& s);
    bool HandlePasswordChange(OscarConnection& c, const Snac& s, uint16_t sequence,
                              const Bytes& body);
    bool HandlePauseAck(OscarConnection& c, const Snac& s);
    // Accounts signed on at once (FakeOscarServerAccounts.cpp): their
    // status, status texts and authorisation pass between them.
    bool HandleOwnStatus(OscarConnection& c, const Snac& s);
    bool HandleAuthorization(OscarConnection& c, const Snac& s);
    // A typing notice, passed on to the account it names.
    bool HandleTyping(OscarConnection& c, const Snac& s);
    // A message, passed on to the account it names when that one is signed on.
    bool HandleMessage(OscarConnection& c, const Snac& s);
    // The answer to a type-2 message (its acknowledgement or an automatic
    // reply), passed on the same way.
    bool HandleType2Answer(OscarConnection& c, const Snac& s);
    void AnnounceOnline(const OscarConnection& c);
    void AnnounceOffline(const OscarConnection& c);
    // The presence of uin as the server tells it to those who list it.
    SnacOut PresenceOf(const std::string& uin) const;
    // Ready service connections of uin, or of every account that lists uin
    // without awaiting its authorisation. Under the lock.
    std::vector<ConnectionPtr> ConnectionsOf(const std::string& uin) const;
    std::vector<ConnectionPtr> WatchersOf(const std::string& uin) const;
    // Under the lock.
    ServerList& AccountList(const std::string& uin);
    bool NeedsAuthorization(const std::string& owner, const std::string& uin) const;
    void CheckSetupOrder(OscarConnection& c, const Snac& s);

    bool ShouldDrop(DropPoint point);
    // The frame is the SNAC the scenario stalls the link at (once).
    bool StallsAt(const RecordedFrame& f);
    // The server's acknowledgement (4,0x0C) of a message that asked for one.
    void AcknowledgeMessage(OscarConnection& c, const Snac& s, const Bytes& cookie,
                            uint16_t channel, const std::string& to);
    Bytes IssueCookie(CookieKind kind, const std::string& uin);
    // The refusal code for a sign-on of uin (0: accepted); matches tells
    // whether the account's password, under the scenario's salt, is the one given.
    uint16_t RefusalFor(
        const std::string& uin,
        const std::function<bool(const std::string& password, const std::string& salt)>& matches);
    void Record(const RecordedSnac& snac);
    void UpdateInfo(const OscarConnection& c);
    void NoteViolation(std::string text);
    ConnectionPtr Find(uint64_t id) const;
    std::string ServiceAddress() const;
    std::string IconAddress() const;

    mutable std::mutex m_mutex;  // guards everything below but the listeners
    Scenario m_scenario;
    std::vector<ConnectionPtr> m_connections;
    std::vector<ConnectionInfo> m_infos;
    std::vector<RecordedFrame> m_frames;
    std::vector<RecordedSnac> m_snacs;
    std::vector<std::string> m_violations;
    std::map<Bytes, CookieGrant, BytesOrder> m_cookies;
    std::map<Server, int> m_signOnAttempts;
    std::map<Server, int> m_accepted;
    std::vector<Bytes> m_uploads;
    std::vector<std::pair<std::string, std::vector<Tlv>>> m_keptForOffline;
    std::set<Bytes, BytesOrder> m_knownIconHashes;
    uint64_t m_nextId = 1;
    uint64_t m_cookieCount = 0;
    int m_refusals = 0;
    int m_drops = 0;
    std::map<size_t, int> m_scriptUses;         // scripted reply index -> answers given
    std::map<std::string, ServerList> m_lists;  // with keepLists, by UIN
    // (owner, contact): owner may list contact without its authorisation.
    std::set<std::pair<std::string, std::string>> m_authorized;
    // What each account last set: TLV 6 and the status items of TLV 0x1D.
    struct OwnStatus {
        uint32_t status = 0;
        Bytes items;
    };
    std::map<std::string, OwnStatus> m_status;

    std::unique_ptr<OscarListener> m_login, m_service, m_icon;
    std::atomic<bool> m_started{false};
};

}  // namespace peers::oscar
