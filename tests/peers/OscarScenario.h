// What the fake OSCAR server is told to do: accounts, refusals, the
// server-side list and its pages, what to push once a client is ready,
// scripted answers and where to drop a connection.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/peers/OscarWire.h"

namespace peers::oscar {

class FakeOscarServer;

enum class Server { Login, Service, Icon };
const char* ServerName(Server s);

// A SNAC the server sends. Without a request id the reply takes the id of
// the client's SNAC it answers (0 for a push).
struct SnacOut {
    uint16_t family = 0;
    uint16_t subtype = 0;
    uint16_t flags = 0;
    std::optional<uint32_t> requestId;
    Bytes data;
};

struct Account {
    std::string password;
    // A refusal code for this account alone (0: none); see LoginRefusal.
    uint16_t refusalCode = 0;
};

// Refuses sign-ons with TLV 8 = code. At the key request (the server answers
// (0x17,3) at once) or at the login request. times: how many sign-ons are
// refused before the next ones go through; 0 refuses every one.
struct LoginRefusal {
    uint16_t code = 0;
    bool atKeyRequest = false;
    int times = 0;
};

struct Group {
    uint16_t id = 0;
    std::string name;
};

struct Buddy {
    std::string uin;
    std::string nickname;  // TLV 0x131 when not empty
    uint16_t groupId = 0;
    uint16_t itemId = 0;
    bool awaitingAuthorization = false;  // TLV 0x66
    std::vector<Tlv> extraTlvs;          // after the two above, as given
};

// Any other item of the list, sent as it stands (privacy, icon, ...).
struct ListItem {
    std::string name;
    uint16_t groupId = 0;
    uint16_t itemId = 0;
    uint16_t type = 0;
    std::vector<Tlv> tlvs;
};

struct Roster {
    std::vector<Group> groups;
    std::vector<Buddy> buddies;
    std::vector<ListItem> otherItems;
    // Item counts of every page but the last, which takes the rest; empty
    // sends one page. Items go master group, each group and its buddies, then
    // the other items.
    std::vector<size_t> pages;
    uint32_t lastChange = 0x5F5E1000;
    // The member list (TLV 0xC8) of a group as the server keeps it, which
    // only the client's group updates change; a group without an entry
    // lists its buddies.
    std::map<uint16_t, std::vector<uint16_t>> members;
};

// When a stored message was sent, in UTC, to the minute: the server writes
// it into the stored record (year, month, day, hour, minute).
struct SendDate {
    uint16_t year = 2026;
    uint8_t month = 12;
    uint8_t day = 14;
    uint8_t hour = 9;
    uint8_t minute = 30;
};

struct OfflineMessage {
    std::string fromUin;
    std::string text;  // without the terminating zero, which the server adds
    uint8_t type = 1;
    uint8_t flags = 0;
    SendDate sent{};
};

// A client SNAC (family, subtype) that the server answers with these SNACs
// instead of its own answer; an empty list leaves it unanswered. times: how
// many matching SNACs are answered so before the built-in answer returns; 0
// for every one.
struct ScriptedReply {
    uint16_t family = 0;
    uint16_t subtype = 0;
    std::vector<SnacOut> answers;
    int times = 0;
};

// Where the server closes a connection without a word.
enum class DropPoint {
    None,
    LoginAfterHello,      // login server, after its hello
    LoginAfterKey,        // after the key reply
    LoginAtLoginRequest,  // instead of the authorisation reply
    ServiceAfterCookie,   // service server, after the cookie frame
    ServiceAfterRates,    // after the rate reply
    ServiceBetweenPages,  // after the first page of a multi-page list
    ServiceAfterReady,    // after the client-ready SNAC and the pushes
    IconAfterCookie,      // icon server, after the cookie frame
};

// A user as the information service (family 0x15) knows it.
struct DirectoryUser {
    std::string nickname;
    std::string firstName;
    std::string lastName;
    std::string email;
    std::string homeCity;
    std::string homePhone;
    std::string cellPhone;
    uint16_t homeCountry = 0;
    uint8_t gender = 0;
    uint16_t age = 0;
    uint16_t birthYear = 0;  // 0: no birthday
    uint8_t birthMonth = 0;
    uint8_t birthDay = 0;
    std::string notes;
    bool authRequired = false;
    bool online = false;
};

// How the service server answers a client's acknowledgement (1,0x0C) of a
// pause: resuming (1,0x0D), or a migration notice (1,0x12) that names the
// service server (serviceAddress when set) with a fresh cookie, or one that
// lacks the cookie.
enum class PauseAnswer { Resume, Migrate, MigrateWithoutCookie };

struct RecordedSnac;

// The server's rate class. Public: the levels the public ICQ servers send,
// which pace a client after a few dozen quick SNACs and drop or disconnect
// one that does not keep to them. Loose: for a test whose clock is not the
// server's, so wide that nothing is ever held back.
enum class RateLimits { Public, Loose };

struct Scenario {
    std::map<std::string, Account> accounts;  // UIN -> account
    // Signs on every UIN whatever its password (a forced refusal still holds).
    bool acceptAnyAccount = false;
    std::string salt = "AOL Instant Messenger (SM)";
    uint16_t unknownUinCode = 4;
    uint16_t badPasswordCode = 5;
    LoginRefusal refusal;
    // Empty: "127.0.0.1:<service port>".
    std::string serviceAddress;
    std::string iconAddress;  // empty: "127.0.0.1:<icon port>"

    std::vector<uint16_t> serviceFamilies = {0x0001, 0x0013, 0x0002, 0x0003,
                                             0x0015, 0x0004, 0x0009};
    std::vector<uint16_t> iconFamilies = {0x0001, 0x0010};
    // The rate reply (1,7) as it goes out, and the classes the server holds
    // each service and icon connection to from its cookie on (a reply that
    // does not read holds nobody); empty: one class of `rateLimits`
    // governing every SNAC of the families above.
    Bytes rateReply;
    RateLimits rateLimits = RateLimits::Public;
    // The clock the rate meter reads; empty: the steady clock. A test whose
    // client paces on a clock of its own hands that clock here, so that the
    // server meters the client's SNACs by the times the client kept.
    std::function<std::chrono::steady_clock::time_point()> meterClock;

    Roster roster;
    uint32_t ownStatus = 0;           // TLV 6 of the own user info
    std::vector<SnacOut> afterReady;  // pushed once the client is ready, in order
    std::vector<OfflineMessage> offlineMessages;
    // UIN -> icon bytes, for icon requests; a request for anything else gets
    // an empty icon.
    std::map<std::string, Bytes> icons;
    // UIN -> details, for the directory query, the full information, the
    // short information and the searches; a save changes its owner's entry.
    std::map<std::string, DirectoryUser> directory;
    // Result codes for the list-edit acknowledgements, one per item, taken in
    // order; when they run out every item gets 0 (or, with keepLists, what
    // the account's list gives). A non-zero one leaves the list as it is.
    std::vector<uint16_t> editResults;
    // Keeps each account's list from its first sign-on on (made from
    // `roster`, or from `rosters` for that UIN), answers every edit against
    // it and checks every group update; accounts signed on at once see each
    // other's presence, status texts and authorisation requests and replies.
    bool keepLists = false;
    std::map<std::string, Roster> rosters;
    // Every account that signs on enters the directory, findable by its
    // UIN, and may then be listed by others only with their authorisation.
    bool accountsNeedAuthorization = false;
    // With keepLists, a message to an account that is not signed on is
    // answered with error 4 (not logged on) instead of its acknowledgement,
    // as one independent server does; it keeps one that asked to be kept
    // (TLV 6) for the recipient's next sign-on all the same.
    bool errorForOfflineRecipients = false;

    std::vector<ScriptedReply> replies;
    // The link stalls as it reads the first client SNAC of this family and
    // subtype (then the knob clears): the server does what the SNAC asks,
    // and its answer waits with everything else until Resume or Drop. A
    // mobile link that died in the middle of an exchange.
    std::optional<std::pair<uint16_t, uint16_t>> stallAtSnac;
    // The same at every client SNAC this says yes to (the knob stays): one
    // request picked out among others of its kind, as a directory search
    // among the information requests.
    std::function<bool(const RecordedSnac&)> stallWhen;
    DropPoint dropAt = DropPoint::None;
    int dropTimes = 0;  // 0: every time the point is reached

    PauseAnswer pauseAnswer = PauseAnswer::Migrate;
    // A registration (0x17,4) must answer the image (0x17,0x0D) with this
    // text; the account it makes gets the next UIN from here on.
    std::string registrationAnswer = "K7QZ";
    uint32_t nextRegisteredUin = 700001;

    // As one independent server does: the key reply (0x17,7), the login
    // reply (0x17,3) and the information service's replies (0x15,3) carry
    // request id 0 instead of the id of the request they answer.
    bool zeroReplyIds = false;

    // No frame from the client within this long drops the connection.
    int idleLimitMs = 120000;
    uint16_t serverSequenceStart = 0x3000;

    // Called on the connection's thread after the built-in handling of each
    // client SNAC (the demo's contacts answer through it).
    std::function<void(FakeOscarServer&, const RecordedSnac&)> onSnac;
};

// "demo": accounts 111111/demo and 222222/demo, a two-group list in two
// pages, contacts that come online, write, type and ask for authorisation,
// and answer whatever they are sent. "empty": the same accounts, no list.
// "refuse-unknown-uin", "refuse-bad-password", "refuse-rate-limit" and
// "refuse-suspended": "empty", but every sign-on is refused with code 4, 5,
// 24 or 17.
Scenario MakeScenario(const std::string& name, bool* known = nullptr);

}  // namespace peers::oscar
