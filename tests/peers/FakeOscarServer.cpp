/*
 * Plays the server side of an OSCAR session for client tests, with login, service and icon
 * listeners that all end in Serve. Serve greets the client, then reads, records and handles frame
 * after frame until a handler returns false or the link ends. A login hands out an address and a
 * one-time cookie, and the cookie presented on a new connection decides its role and account. The
 * scenario and all records are shared by the connections and the test under m_mutex; data is
 * copied out under the lock, and sending and test callbacks such as onSnac happen after it is
 * released.
 */
#include "tests/peers/FakeOscarServer.h"

#include <thread>

#include "tests/peers/OscarConnection.h"
#include "tests/peers/OscarListener.h"

namespace peers::oscar {

namespace {

constexpr int kMaxFramesPerConnection = 100000;
// Limits the reading of a header or body once data has arrived. The wait for the next frame is
// governed by the scenario's idleLimitMs instead.
constexpr int kBodyLimitMs = 10000;
constexpr uint16_t kErrorServiceUnavailable = 0x0005;

// Packs family and subtype into one number so that a switch can select on both: (0x0013, 0x0006)
// becomes 0x00130006. It must stay constexpr, because case labels are built with it.
constexpr uint32_t Key(uint16_t family, uint16_t subtype) {
    return uint32_t(family) << 16 | subtype;
}

// Lets a handler store the close reason and end the connection in one return statement. Serve
// copies the stored reason into the connection's record when HandleFrame returns false.
bool Fail(std::string& reason, std::string why) {
    reason = std::move(why);
    return false;
}

// Pads to two digits, not four: 0x0017 gives "0x17" and 0x0101 gives "0x101". The longest result,
// "0xFFFF", takes seven bytes with its terminator and fits the buffer.
std::string Hex4(uint16_t v) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02X", v);
    return b;
}

}  // namespace

const char* ServerName(Server s) {
    switch (s) {
        case Server::Login:
            return "login";
        case Server::Service:
            return "service";
        case Server::Icon:
            return "icon";
    }
    return "?";
}

// The listeners are created here and started later, so Stop and the port accessors have objects to
// work on even when Start was never called.
FakeOscarServer::FakeOscarServer(Scenario scenario) : m_scenario(std::move(scenario)) {
    m_login = std::make_unique<OscarListener>(*this, Server::Login);
    m_service = std::make_unique<OscarListener>(*this, Server::Service);
    m_icon = std::make_unique<OscarListener>(*this, Server::Icon);
}

FakeOscarServer::~FakeOscarServer() {
    // The listeners were given a reference to this object, so they are stopped while its members
    // still exist.
    Stop();
}

bool FakeOscarServer::Start(Ports ports) {
    // Works once per object: the flag stays set after a failure or a Stop, and a further call
    // returns false without touching the listeners.
    if (m_started.exchange(true))
        return false;
    if (m_login->Start(ports.login) && m_service->Start(ports.service) && m_icon->Start(ports.icon))
        return true;
    // The chain above ends at the first listener that fails, so Stop may reach some that are
    // running and some that never started.
    Stop();
    return false;
}

void FakeOscarServer::Stop() {
    m_login->Stop();
    m_service->Stop();
    m_icon->Stop();
}

uint16_t FakeOscarServer::LoginPort() const {
    return m_login->Port();
}

uint16_t FakeOscarServer::ServicePort() const {
    return m_service->Port();
}

uint16_t FakeOscarServer::IconPort() const {
    return m_icon->Port();
}

std::string FakeOscarServer::LoginAddress() const {
    return "127.0.0.1:" + std::to_string(LoginPort());
}

std::string FakeOscarServer::ServiceAddress() const {
    std::lock_guard lock(m_mutex);
    // A scenario address replaces the listener's own, which lets a test send the client somewhere
    // else after login. The same rule holds for IconAddress.
    if (!m_scenario.serviceAddress.empty())
        return m_scenario.serviceAddress;
    return "127.0.0.1:" + std::to_string(m_service->Port());
}

std::string FakeOscarServer::IconAddress() const {
    std::lock_guard lock(m_mutex);
    if (!m_scenario.iconAddress.empty())
        return m_scenario.iconAddress;
    return "127.0.0.1:" + std::to_string(m_icon->Port());
}

void FakeOscarServer::UpdateScenario(const std::function<void(Scenario&)>& change) {
    std::lock_guard lock(m_mutex);
    // Runs with the lock held, so a locked read elsewhere sees the whole change or none of it. The
    // callback should work on the scenario it is given and not call this server's accessors, which
    // take the same mutex.
    change(m_scenario);
}

// ------------------------------------------------------------ connections

void FakeOscarServer::Serve(OscarListener& listener, Server kind, int fd) {
    ConnectionPtr c;
    int idleMs;
    {
        std::lock_guard lock(m_mutex);
        // The id, the connection and its record are entered in one locked step, so whoever sees
        // the record can also find the connection by its id.
        c = std::make_shared<OscarConnection>(m_nextId++, kind, fd, m_scenario.serverSequenceStart);
        c->AnswerWithIdZero(m_scenario.zeroReplyIds);
        m_connections.push_back(c);
        m_infos.push_back({c->Id(), kind, kind, "", false, false, false, ""});
        ++m_accepted[kind];
        // Read once per connection: a later UpdateScenario changes the idle limit for new
        // connections, not for this one.
        idleMs = m_scenario.idleLimitMs;
    }
    std::string reason;
    // The server speaks first: its sign-on frame goes out before anything is read from the client.
    if (!c->SendFrame(channel::kSignOn, SignOnPayload())) {
        reason = "hello not sent";
    } else if (kind == Server::Login && ShouldDrop(DropPoint::LoginAfterHello)) {
        reason = "dropped after the hello";
    } else {
        // Stands if the loop uses up its count; each break below sets a reason of its own.
        reason = "too many frames";
        for (int n = 0; n < kMaxFramesPerConnection; ++n) {
            std::string head, body;
            // Waits here as long as the link is stalled. A false result means that the test asked
            // for a drop or that the wait was ended otherwise, and the two get different reasons.
            if (!c->WaitWhileStalled([&] { return listener.IsStopping(); })) {
                reason = c->DropRequested() ? "dropped by the test" : "idle or server stopped";
                break;
            }
            if (!listener.Readable(fd, idleMs)) {
                reason = "idle or server stopped";
                break;
            }
            // What came once the link stalled stays unread until it resumes.
            if (c->Stalled()) {
                // Takes back the count of this round, since no frame was read. The link can become
                // stalled while Readable is waiting, which is why it is checked again here.
                --n;
                continue;
            }
            if (!listener.Read(fd, kFlapHeaderSize, head, kBodyLimitMs)) {
                reason = "closed by client";
                break;
            }
            FlapHeader h = DecodeFlapHeader(reinterpret_cast<const uint8_t*>(head.data()));
            // Without the right start byte the stream is out of step and the length field would
            // mean nothing, so the connection ends before the body is read.
            if (h.start != kFlapStart) {
                reason = "frame start byte " + Hex4(h.start);
                break;
            }
            // A length of 0 is allowed: the read is skipped and body, which is new in each round,
            // stays empty.
            if (h.length && !listener.Read(fd, h.length, body, kBodyLimitMs)) {
                reason = "frame cut short";
                break;
            }
            RecordedFrame f{c->Id(), c->State().role, h.channel, h.sequence, ToBytes(body)};
            {
                std::lock_guard lock(m_mutex);
                m_frames.push_back(f);
                // Each frame of a connection carries the number after the one before.
                if (c->State().lastSequence && uint16_t(*c->State().lastSequence + 1) != h.sequence)
                    m_violations.push_back("connection " + std::to_string(c->Id()) + ": sequence " +
                                           std::to_string(h.sequence) + " after " +
                                           std::to_string(*c->State().lastSequence));
                // Taken over even after a mismatch, so one gap gives one violation: 5, 7, 8
                // reports 7 after 5 and accepts 8. The comparison is made in 16 bits, so 0
                // correctly follows 65535.
                c->State().lastSequence = h.sequence;
            }
            // Decided before the frame is handled, so the answer to this very frame already falls
            // into the stall. The frame itself is still recorded and handled.
            if (StallsAt(f))
                c->Stall();
            if (!HandleFrame(*c, f)) {
                reason = c->State().reason;
                break;
            }
        }
    }
    // Comes before the record is marked closed, so a test that sees the closed flag knows that
    // Detach has run.
    c->Detach();
    // A drop asked for by the test takes precedence over the reason found in the loop, which may
    // be no more than its symptom, such as a failed read.
    if (c->DropRequested())
        reason = "dropped by the test";
    {
        std::lock_guard lock(m_mutex);
        for (auto& info : m_infos)
            if (info.id == c->Id()) {
                info.closed = true;
                info.closeReason = reason;
            }
    }
    // Contacts are told of an arrival once the client is ready, so a connection that ended earlier
    // has nothing to take back. This runs after the record is closed and the lock released.
    if (c->State().role == Server::Service && c->State().ready)
        AnnounceOffline(*c);
}

// Tells whether the link should stall at this frame. stallAtSnac works once and is cleared when it
// matches, while stallWhen is asked again for each further SNAC. It is asked before metering, so
// the record it gets does not yet carry the meter's findings.
bool FakeOscarServer::StallsAt(const RecordedFrame& f) {
    Snac s;
    if (f.channel != channel::kSnac || !DecodeSnac(f.data, s))
        return false;
    std::function<bool(const RecordedSnac&)> when;
    {
        std::lock_guard lock(m_mutex);
        if (m_scenario.stallAtSnac == std::make_pair(s.family, s.subtype)) {
            m_scenario.stallAtSnac.reset();
            return true;
        }
        when = m_scenario.stallWhen;
    }
    // Asked outside the lock: it may call the accessors.
    return when && when(RecordedSnac{f.connection, f.server, f.sequence, s.family, s.subtype,
                                     s.flags, s.requestId, s.data});
}

bool FakeOscarServer::HandleFrame(OscarConnection& c, const RecordedFrame& f) {
    switch (f.channel) {
        case channel::kSignOn:
            // The login hello sets one flag and a cookie sets the other, so either of them means
            // that the sign-on frame has been used up.
            if (c.State().hello || c.State().signedOn)
                return Fail(c.State().reason, "a second sign-on frame");
            // Chosen by the listener the client connected to, because the role can still change
            // when the cookie is read.
            return c.Listener() == Server::Login ? HandleLoginHello(c, f.data)
                                                 : HandleCookie(c, f.data);
        case channel::kSnac: {
            if (!c.State().hello && !c.State().signedOn)
                return Fail(c.State().reason, "SNAC before the sign-on frame");
            Snac s;
            if (!DecodeSnac(f.data, s))
                return Fail(c.State().reason, "SNAC shorter than its header");
            RecordedSnac r{c.Id(),    c.State().role, f.sequence,  s.family,
                           s.subtype, s.flags,        s.requestId, s.data};
            r.at = std::chrono::steady_clock::now();
            // Metering comes first so that the record carries the rate level and the dropped mark.
            // Recording comes before the exit below so that the SNAC that ends the connection is
            // kept too.
            const bool goesOn = MeterSnac(c, s, r);
            Record(r);
            if (!goesOn)
                return false;
            // A rate-limited SNAC has had its error reply already. It is neither handled nor shown
            // to the hook, but the connection goes on.
            if (r.rateDropped)
                return true;
            if (!HandleSnac(c, s))
                return false;
            std::function<void(FakeOscarServer&, const RecordedSnac&)> hook;
            {
                std::lock_guard lock(m_mutex);
                hook = m_scenario.onSnac;
            }
            // Called without the lock, so the hook may use the accessors and push SNACs. It runs
            // after the built-in or scripted answer was sent, and this connection reads no further
            // frame until it returns.
            if (hook)
                hook(*this, r);
            return true;
        }
        case channel::kSignOff:
            return Fail(c.State().reason, "signed off by client");
        case channel::kKeepAlive:
            return true;
        default:
            return Fail(c.State().reason, "unknown channel " + std::to_string(f.channel));
    }
}

bool FakeOscarServer::HandleLoginHello(OscarConnection& c, const Bytes& data) {
    std::vector<Tlv> tlvs;
    if (!ParseSignOnPayload(data, tlvs))
        return Fail(c.State().reason, "sign-on frame is not version 1 with TLVs");
    // A UIN in the sign-on frame itself means the older login without SNACs. Otherwise the hello
    // is merely noted, and the key and login requests follow as SNACs.
    if (FindTlv(tlvs, 0x0001))
        return HandleLegacyLogin(c, tlvs);
    c.State().hello = true;
    std::lock_guard lock(m_mutex);
    ++m_signOnAttempts[Server::Login];
    return true;
}

bool FakeOscarServer::HandleCookie(OscarConnection& c, const Bytes& data) {
    std::vector<Tlv> tlvs;
    if (!ParseSignOnPayload(data, tlvs))
        return Fail(c.State().reason, "cookie frame is not version 1 with TLVs");
    const Tlv* cookie = FindTlv(tlvs, 0x0006);
    std::optional<CookieGrant> grant;
    {
        std::lock_guard lock(m_mutex);
        // A frame without a cookie TLV is treated like one with an unknown cookie.
        auto it = cookie ? m_cookies.find(cookie->value) : m_cookies.end();
        // The service listener takes both kinds of cookie, the icon listener only icon cookies. A
        // service cookie shown to the icon listener is refused but not erased, so it can still be
        // used in the right place.
        bool fits = it != m_cookies.end() &&
                    (c.Listener() == Server::Service || it->second.kind == CookieKind::Icon);
        if (fits) {
            grant = it->second;
            m_cookies.erase(it);  // a cookie signs on once
        }
    }
    if (!grant) {
        c.SendFrame(channel::kSignOff, SignOffPayload(1, "unknown cookie"));
        return Fail(c.State().reason, "unknown cookie");
    }
    // The cookie decides the role, not the listener: an icon cookie presented on the service port
    // gives an icon connection.
    c.State().role = grant->kind == CookieKind::Icon ? Server::Icon : Server::Service;
    c.State().uin = grant->uin;
    c.State().signedOn = true;
    // The rate classes hold from here on, whether or not the client asks for them.
    c.State().rates.Load(RateReplyFor(c.State().role), MeterNow());
    if (c.State().role == Server::Service) {
        std::lock_guard lock(m_mutex);
        // An account missing from the directory is entered here, so that others who want to list
        // it meet the authorization rule. An existing entry is left as the test set it up.
        if (m_scenario.accountsNeedAuthorization && !m_scenario.directory.count(grant->uin)) {
            DirectoryUser& u = m_scenario.directory[grant->uin];
            u.nickname = grant->uin;
            u.authRequired = true;
            u.online = true;
        }
    }
    std::vector<uint16_t> families;
    {
        std::lock_guard lock(m_mutex);
        // Counted before the drop below, so a sign-on that is cut off right after its cookie still
        // counts. A refused cookie returned earlier and does not.
        ++m_signOnAttempts[c.State().role];
        families =
            c.State().role == Server::Icon ? m_scenario.iconFamilies : m_scenario.serviceFamilies;
    }
    UpdateInfo(c);
    DropPoint point =
        c.State().role == Server::Icon ? DropPoint::IconAfterCookie : DropPoint::ServiceAfterCookie;
    if (ShouldDrop(point))
        return Fail(c.State().reason, "dropped after the cookie");
    // The client did not ask for this list, so it goes out with request id 0. It starts the setup
    // in which the client asks for versions and rates and then reports ready.
    c.SendSnac({0x0001, 0x0003, 0, 0, FamilyList(families)}, 0);
    return true;
}

// ------------------------------------------------------------------ SNACs

bool FakeOscarServer::HandleSnac(OscarConnection& c, const Snac& s) {
    // Checked ahead of the scripted answers, so a script for one of these SNACs does not hide a
    // wrong order.
    if (c.State().role != Server::Login)
        CheckSetupOrder(c, s);
    // A script replaces the built-in handling with all its effects. If client-ready (0x0001,
    // 0x0002) is scripted, for example, the ready flag is not set and WaitForReady does not see
    // this connection.
    if (AnswerScripted(c, s))
        return true;
    return c.State().role == Server::Login ? HandleLoginSnac(c, s) : HandleServiceSnac(c, s);
}

bool FakeOscarServer::MeterSnac(OscarConnection& c, const Snac& s, RecordedSnac& record) {
    // Nothing is counted until rate classes are loaded, which HandleCookie does after accepting a
    // cookie.
    if (!c.State().rates.Active())
        return true;
    const RateMeter::Verdict v = c.State().rates.Count(s.family, s.subtype, MeterNow());
    record.rateLevel = v.level;
    // The notice goes out first, so the client hears of the changed level before it gets an error
    // or loses the connection.
    if (v.notice)
        c.SendSnac(*v.notice, 0);
    const std::string what = "connection " + std::to_string(c.Id()) + ": SNAC (" + Hex4(s.family) +
                             "," + Hex4(s.subtype) + ") at rate level " + std::to_string(v.level) +
                             " of class " + std::to_string(v.classId);
    if (v.disconnect) {
        record.rateDropped = true;
        NoteViolation(what + ", below the disconnect level");
        return Fail(c.State().reason, "disconnected for the rate");
    }
    // The client gets an error in the family it used, subtype 0x0001, under its own request id.
    // True is returned because the connection stays up; rateDropped tells HandleFrame to skip the
    // SNAC.
    if (v.dropped) {
        record.rateDropped = true;
        NoteViolation(what + ", dropped while the class was limited");
        Writer error;
        error.U16(kErrorRateToHost);
        c.SendSnac({s.family, 0x0001, 0, std::nullopt, error.bytes()}, s.requestId);
    }
    return true;
}

RateMeter::Clock::time_point FakeOscarServer::MeterNow() const {
    std::function<RateMeter::Clock::time_point()> clock;
    {
        std::lock_guard lock(m_mutex);
        clock = m_scenario.meterClock;
    }
    // A test clock can move rate levels without real waiting. It is copied under the lock and
    // called outside it, like the other callbacks.
    return clock ? clock() : RateMeter::Clock::now();
}

Bytes FakeOscarServer::RateReplyFor(Server role) const {
    std::lock_guard lock(m_mutex);
    // A scripted reply is used as it stands. Otherwise one is built from the families offered to
    // this role and the loose or public class.
    if (!m_scenario.rateReply.empty())
        return m_scenario.rateReply;
    const auto& families =
        role == Server::Icon ? m_scenario.iconFamilies : m_scenario.serviceFamilies;
    return RateReply(
        m_scenario.rateLimits == RateLimits::Loose ? kLooseRateClass : kPublicRateClass, families);
}

bool FakeOscarServer::AnswerScripted(OscarConnection& c, const Snac& s) {
    std::vector<SnacOut> answers;
    {
        std::lock_guard lock(m_mutex);
        size_t i = 0;
        for (; i < m_scenario.replies.size(); ++i) {
            const auto& r = m_scenario.replies[i];
            // The first matching entry that is not used up wins, and times 0 means no limit. With
            // an entry for one use followed by an unlimited one for the same SNAC, the first
            // request gets the former and all later ones the latter.
            if (r.family == s.family && r.subtype == s.subtype &&
                (r.times == 0 || m_scriptUses[i] < r.times))
                break;
        }
        if (i == m_scenario.replies.size())
            return false;
        // Uses are counted by position in the list, so putting an entry in front of others while
        // the server runs shifts the counts to different entries.
        ++m_scriptUses[i];
        answers = m_scenario.replies[i].answers;
    }
    // An entry with no answers still counts as a match, which is how a test makes the server stay
    // silent on a request.
    for (const auto& a : answers) c.SendSnac(a, s.requestId);
    return true;
}

bool FakeOscarServer::HandleLoginSnac(OscarConnection& c, const Snac& s) {
    switch (Key(s.family, s.subtype)) {
        case Key(0x0017, 0x0006):
            return HandleKeyRequest(c, s);
        case Key(0x0017, 0x0002):
            return HandleLoginRequest(c, s);
        case Key(0x0017, 0x000C):
            return HandleRegistrationImageRequest(c, s);
        case Key(0x0017, 0x0004):
            return HandleRegistration(c, s);
        default:
            return true;
    }
}

bool FakeOscarServer::HandleKeyRequest(OscarConnection& c, const Snac& s) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvs(s.data, 0, tlvs))
        return Fail(c.State().reason, "key request TLVs cut short");
    const Tlv* uin = FindTlv(tlvs, 0x0001);
    if (!uin)
        return Fail(c.State().reason, "key request without a UIN");
    c.State().uin = ToText(uin->value);
    UpdateInfo(c);
    uint16_t code = 0;
    {
        std::lock_guard lock(m_mutex);
        const LoginRefusal& r = m_scenario.refusal;
        // m_refusals is shared with RefusalFor, so the limit covers refusals at the key request
        // and at the login request together.
        if (r.code && r.atKeyRequest && (r.times == 0 || m_refusals < r.times)) {
            ++m_refusals;
            code = r.code;
        }
        // Kept in the connection's state because the hash in the login request is checked against
        // it. The digits depend on m_nextId: at 2 the key is 3141592653 - 15838, the text
        // "3141576815".
        c.State().key = ToBytes(std::to_string(3141592653u - 7919u * m_nextId));
    }
    if (code) {
        Writer w;
        w.TlvText(0x0001, c.State().uin)
            .TlvText(0x0004, "https://icq.example/error")
            .TlvU16(0x0008, code);
        c.SendSnac({0x0017, 0x0003, 0, std::nullopt, w.bytes()}, s.requestId);
        return true;
    }
    Writer w;
    w.U16(uint16_t(c.State().key.size())).Raw(c.State().key);
    c.SendSnac({0x0017, 0x0007, 0, std::nullopt, w.bytes()}, s.requestId);
    if (ShouldDrop(DropPoint::LoginAfterKey))
        return Fail(c.State().reason, "dropped after the key");
    return true;
}

// Returns 0 to accept the login, otherwise the code to send. A scripted refusal comes first and
// applies even when any account is accepted; then come an unknown UIN, the account's own code and
// the password. The caller supplies the password check, which runs with the lock held and so must
// not call back into the server.
uint16_t FakeOscarServer::RefusalFor(
    const std::string& uin,
    const std::function<bool(const std::string& password, const std::string& salt)>& matches) {
    std::lock_guard lock(m_mutex);
    const LoginRefusal& r = m_scenario.refusal;
    if (r.code && !r.atKeyRequest && (r.times == 0 || m_refusals < r.times)) {
        ++m_refusals;
        return r.code;
    }
    if (m_scenario.acceptAnyAccount)
        return 0;
    auto it = m_scenario.accounts.find(uin);
    if (it == m_scenario.accounts.end())
        return m_scenario.unknownUinCode;
    if (it->second.refusalCode)
        return it->second.refusalCode;
    if (!matches(it->second.password, m_scenario.salt))
        return m_scenario.badPasswordCode;
    return 0;
}

bool FakeOscarServer::HandleLoginRequest(OscarConnection& c, const Snac& s) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvs(s.data, 0, tlvs))
        return Fail(c.State().reason, "login request TLVs cut short");
    const Tlv* uin = FindTlv(tlvs, 0x0001);
    if (!uin)
        return Fail(c.State().reason, "login request without a UIN");
    // Asked before the credentials are looked at, so a drop here uses up no scripted refusal and
    // issues no cookie.
    if (ShouldDrop(DropPoint::LoginAtLoginRequest))
        return Fail(c.State().reason, "dropped at the login request");
    c.State().uin = ToText(uin->value);
    const Tlv* hash = FindTlv(tlvs, 0x0025);
    uint16_t code =
        RefusalFor(c.State().uin, [&](const std::string& password, const std::string& salt) {
            Digest want = LoginHash(c.State().key, password, salt);
            // A request without a hash never matches. It can still succeed when the scenario
            // accepts any account, since the check is then not made.
            return hash && hash->value == Bytes(want.begin(), want.end());
        });
    Writer w;
    w.TlvText(0x0001, c.State().uin);
    if (code) {
        w.TlvText(0x0004, "https://icq.example/error").TlvU16(0x0008, code);
    } else {
        // The client signs on at this address with this cookie. Both calls take the lock
        // themselves, so it must not be held here.
        w.TlvText(0x0005, ServiceAddress())
            .TlvBytes(0x0006, IssueCookie(CookieKind::Service, c.State().uin));
        c.State().signedOn = true;
    }
    UpdateInfo(c);
    c.SendSnac({0x0017, 0x0003, 0, std::nullopt, w.bytes()}, s.requestId);
    return true;
}

bool FakeOscarServer::HandleServiceSnac(OscarConnection& c, const Snac& s) {
    std::vector<uint16_t> families;
    uint32_t ownStatus;
    {
        std::lock_guard lock(m_mutex);
        // Copied so that the handlers below, several of which take the lock, run without it.
        // Service and icon connections share this switch and differ in the families on offer.
        families =
            c.State().role == Server::Icon ? m_scenario.iconFamilies : m_scenario.serviceFamilies;
        ownStatus = m_scenario.ownStatus;
    }
    // A family the server did not offer is recorded and not answered.
    if (std::find(families.begin(), families.end(), s.family) == families.end())
        return true;
    // Answers in the family of the request and under its request id, by which the client can match
    // the two.
    auto reply = [&](uint16_t subtype, const Bytes& data) {
        c.SendSnac({s.family, subtype, 0, std::nullopt, data}, s.requestId);
    };
    Writer w;
    switch (Key(s.family, s.subtype)) {
        case Key(0x0001, 0x0017):
            return HandleFamilyVersions(c, s);
        case Key(0x0001, 0x0006):
            reply(0x0007, RateReplyFor(c.State().role));
            if (c.State().role == Server::Service && ShouldDrop(DropPoint::ServiceAfterRates))
                return Fail(c.State().reason, "dropped after the rate reply");
            return true;
        case Key(0x0001, 0x000E):
            reply(0x000F, OwnInfo(c.State().uin, ownStatus));
            return true;
        case Key(0x0001, 0x0002):
            return HandleClientReady(c);
        case Key(0x0001, 0x001E):
            return HandleOwnStatus(c, s);
        case Key(0x0013, 0x0014):
        case Key(0x0013, 0x0018):
        case Key(0x0013, 0x001A):
            return HandleAuthorization(c, s);
        case Key(0x0004, 0x0014):
            return HandleTyping(c, s);
        case Key(0x0004, 0x0006):
            return HandleMessage(c, s);
        case Key(0x0004, 0x000B):
            return HandleType2Answer(c, s);
        case Key(0x0001, 0x0004):
            return HandleServiceRequest(c, s);
        case Key(0x0001, 0x000C):
            return HandlePauseAck(c, s);
        case Key(0x0013, 0x0002):
            // One TLV of 20 bytes, which are the ten 16-bit limits of 1000 written by the loop. A
            // change in the number of rounds needs the length changed too.
            w.U16(0x0004).U16(20);
            for (int i = 0; i < 10; ++i) w.U16(1000);
            reply(0x0003, w.bytes());
            return true;
        case Key(0x0013, 0x0004):
        case Key(0x0013, 0x0005):
            return HandleListRequest(c, s);
        case Key(0x0013, 0x0008):
        case Key(0x0013, 0x0009):
        case Key(0x0013, 0x000A):
            return HandleListEdit(c, s);
        case Key(0x0002, 0x0002):
            w.TlvU16(1, 0x0400).TlvU16(2, 0x0010).TlvU16(3, 0x000A).TlvU16(4, 0x1000);
            reply(0x0003, w.bytes());
            return true;
        case Key(0x0003, 0x0002):
            w.TlvU16(1, 0x0258).TlvU16(2, 0x0320).TlvU16(3, 0x0200);
            reply(0x0003, w.bytes());
            return true;
        case Key(0x0004, 0x0004):
            w.U16(0x0002).U32(3).U16(8000).U16(999).U16(999).U16(0).U16(0);
            reply(0x0005, w.bytes());
            return true;
        case Key(0x0009, 0x0002):
            w.TlvU16(1, 0x00A0).TlvU16(2, 0x00A0);
            reply(0x0003, w.bytes());
            return true;
        case Key(0x0015, 0x0002):
            return HandleMetaRequest(c, s);
        case Key(0x0010, 0x0006):
            return HandleIconRequest(c, s);
        case Key(0x0010, 0x0002):
            return HandleIconUpload(c, s);
        default:
            return true;
    }
}

bool FakeOscarServer::HandleFamilyVersions(OscarConnection& c, const Snac& s) {
    // Each entry is a family and a version of two bytes each, so a length not divisible by 4 would
    // leave half an entry.
    if (s.data.size() % 4 != 0)
        return Fail(c.State().reason, "family versions of odd length");
    std::vector<uint16_t> offered;
    {
        std::lock_guard lock(m_mutex);
        offered =
            c.State().role == Server::Icon ? m_scenario.iconFamilies : m_scenario.serviceFamilies;
    }
    Reader r(s.data);
    Writer w;
    uint16_t family = 0, version = 0;
    // The client's own version is sent back for each family on offer, and other families are left
    // out: a request for family 1 version 4 and an unoffered family is answered with 1 and 4
    // alone.
    while (r.U16(family) && r.U16(version))
        if (std::find(offered.begin(), offered.end(), family) != offered.end())
            w.U16(family).U16(version);
    c.SendSnac({0x0001, 0x0018, 0, std::nullopt, w.bytes()}, s.requestId);
    return true;
}

bool FakeOscarServer::HandleClientReady(OscarConnection& c) {
    c.State().ready = true;
    // Done before the pushes, so a test woken by WaitForReady can send something of its own before
    // or between the afterReady SNACs.
    UpdateInfo(c);
    if (c.State().role != Server::Service)
        return true;
    std::vector<SnacOut> pushes;
    {
        std::lock_guard lock(m_mutex);
        pushes = m_scenario.afterReady;
    }
    for (const auto& p : pushes) c.SendSnac(p, 0);
    // At this drop point the client has been sent the pushes, but its contacts have not been told
    // that it is online.
    if (ShouldDrop(DropPoint::ServiceAfterReady))
        return Fail(c.State().reason, "dropped after client ready");
    AnnounceOnline(c);
    return true;
}

bool FakeOscarServer::HandleListRequest(OscarConnection& c, const Snac& s) {
    std::vector<Bytes> pages;
    {
        std::lock_guard lock(m_mutex);
        // With keepLists the client gets the account's list as edited so far, otherwise the
        // scenario's fixed roster. The pages are copied, so edits made meanwhile do not mix into
        // this answer.
        pages = RosterPages(m_scenario.keepLists ? AccountList(c.State().uin).AsRoster()
                                                 : m_scenario.roster);
    }
    for (size_t i = 0; i < pages.size(); ++i) {
        // Every page but the last says that more follow.
        uint16_t flags = i + 1 < pages.size() ? 0x0001 : 0x0000;
        c.SendSnac({0x0013, 0x0006, flags, std::nullopt, pages[i]}, s.requestId);
        // ShouldDrop counts when it says yes, so it is asked last: a list of a single page does
        // not use up a drop. Three pages are cut after the first.
        if (i == 0 && pages.size() > 1 && ShouldDrop(DropPoint::ServiceBetweenPages))
            return Fail(c.State().reason, "dropped between list pages");
    }
    return true;
}

// Works through the items of an add, update or delete request and collects one result code for
// each, in their order, into a single acknowledgement. Icon reports and presence are saved up and
// sent after it.
bool FakeOscarServer::HandleListEdit(OscarConnection& c, const Snac& s) {
    Reader r(s.data);
    Writer ack;
    std::vector<Bytes> iconHashes;
    std::vector<std::string> listed;  // contacts added, whose presence follows
    while (!r.AtEnd()) {
        uint16_t nameLength = 0, groupId = 0, itemId = 0, type = 0, tlvLength = 0;
        std::string name;
        Bytes tlvBytes;
        // Each item is a name with its length, group id, item id, type and a counted TLV block. An
        // item cut short ends the connection without an acknowledgement, although items before it
        // may already be in the kept list.
        if (!r.U16(nameLength) || !r.Text(nameLength, name) || !r.U16(groupId) || !r.U16(itemId) ||
            !r.U16(type) || !r.U16(tlvLength) || !r.Raw(tlvLength, tlvBytes))
            return Fail(c.State().reason, "list item cut short");
        std::vector<Tlv> tlvs;
        if (!ParseTlvs(tlvBytes, 0, tlvs))
            return Fail(c.State().reason, "list item TLVs do not fill their count");
        uint16_t code = 0;
        std::vector<std::string> violations;
        {
            std::lock_guard lock(m_mutex);
            // One scripted result is used up per item and 0 follows when they run out: results 0
            // and 3 for three items give 0, 3, 0.
            if (!m_scenario.editResults.empty()) {
                code = m_scenario.editResults.front();
                m_scenario.editResults.erase(m_scenario.editResults.begin());
            }
            // An item refused by the script does not reach the kept list. The lock stays held
            // through Apply and its authorization callback.
            if (code == 0 && m_scenario.keepLists) {
                const std::string owner = c.State().uin;
                code = AccountList(owner).Apply(
                    s.subtype, {name, groupId, itemId, type, tlvs},
                    [&](const std::string& uin) { return NeedsAuthorization(owner, uin); },
                    violations);
            }
        }
        // Held back until here because NoteViolation takes the lock that Apply ran under.
        for (auto& v : violations) NoteViolation("connection " + std::to_string(c.Id()) + ": " + v);
        if (code == 0 && s.subtype == 0x0008 && type == 0 && !FindTlv(tlvs, 0x0066))
            listed.push_back(name);
        ack.U16(code);
        const Tlv* icon = FindTlv(tlvs, 0x00D5);
        // The second byte of the value gives the hash length and the hash follows it: with 16
        // there, the value must have at least 18 bytes and the hash is bytes 2 to 17. The size is
        // tested first so that the length byte can be read at all.
        if (code == 0 && type == 20 && s.subtype != 0x000A && icon && icon->value.size() >= 2 &&
            icon->value.size() >= 2u + icon->value[1])
            iconHashes.emplace_back(icon->value.begin() + 2,
                                    icon->value.begin() + 2 + icon->value[1]);
    }
    c.SendSnac({0x0013, 0x000E, 0, std::nullopt, ack.bytes()}, s.requestId);
    // A new own icon is reported back: to be uploaded unless the server has it.
    for (const auto& hash : iconHashes) {
        bool known;
        {
            std::lock_guard lock(m_mutex);
            // HandleIconUpload adds to this set, so setting the same icon again after an upload is
            // reported as stored.
            known = m_knownIconHashes.count(hash) > 0;
        }
        c.SendSnac({0x0001, 0x0021, 0, 0, OwnIconReport(known ? 0x01 : 0x41, hash)}, 0);
    }
    for (const auto& uin : listed) {
        std::optional<SnacOut> presence;
        {
            std::lock_guard lock(m_mutex);
            // Presence goes out for kept lists and contacts that have a connection; for the others
            // the client hears nothing now.
            if (m_scenario.keepLists && !ConnectionsOf(uin).empty())
                presence = PresenceOf(uin);
        }
        if (presence)
            c.SendSnac(*presence, 0);
    }
    return true;
}

bool FakeOscarServer::HandleMetaRequest(OscarConnection& c, const Snac& s) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvs(s.data, 0, tlvs))
        return Fail(c.State().reason, "meta request TLVs cut short");
    const Tlv* block = FindTlv(tlvs, 0x0001);
    if (!block)
        return true;
    // The envelope inside the TLV is little-endian, unlike the SNAC around it. Its length and UIN
    // are read to get past them and not checked, while the sequence goes back in the replies.
    Reader r(block->value);
    uint16_t length = 0, type = 0, sequence = 0;
    uint32_t uin = 0;
    if (!r.Le16(length) || !r.Le32(uin) || !r.Le16(type) || !r.Le16(sequence))
        return Fail(c.State().reason, "meta request envelope cut short");
    if (type == 0x07D0) {
        uint16_t subtype = 0;
        Bytes body;
        if (!r.Le16(subtype) || !r.Raw(r.Left(), body))
            return Fail(c.State().reason, "information request without a subtype");
        return HandleInfoRequest(c, s, sequence, subtype, body);
    }
    if (type == 0x003E) {
        // Deleting is a request of its own. Fetching with 0x003C leaves the messages in place, so
        // a client that does not confirm gets them again next time.
        std::lock_guard lock(m_mutex);
        m_scenario.offlineMessages.clear();
        return true;
    }
    if (type != 0x003C)
        return true;
    std::vector<OfflineMessage> messages;
    {
        std::lock_guard lock(m_mutex);
        messages = m_scenario.offlineMessages;
    }
    for (const auto& m : messages)
        c.SendSnac(
            {0x0015, 0x0003, 0, std::nullopt, OfflineMessageBody(c.State().uin, sequence, m)},
            s.requestId);
    // Sent even when there are no messages, so the client can tell an empty store from a missing
    // answer.
    c.SendSnac({0x0015, 0x0003, 0, std::nullopt, OfflineEndBody(c.State().uin, sequence)},
               s.requestId);
    return true;
}

bool FakeOscarServer::HandleServiceRequest(OscarConnection& c, const Snac& s) {
    Reader r(s.data);
    uint16_t family = 0;
    if (!r.U16(family))
        return Fail(c.State().reason, "service request without a family");
    // Family 0x0010 is the one service with a server of its own here, and it is granted on service
    // connections alone. Any other request gets an error SNAC and the connection stays open.
    if (family != 0x0010 || c.State().role != Server::Service) {
        Writer w;
        w.U16(kErrorServiceUnavailable);
        c.SendSnac({0x0001, 0x0001, 0, std::nullopt, w.bytes()}, s.requestId);
        return true;
    }
    // The cookie carries the account to the icon connection, where HandleIconUpload uses it to
    // find the owner's service connection.
    Bytes cookie = IssueCookie(CookieKind::Icon, c.State().uin);
    c.SendSnac(
        {0x0001, 0x0005, 0, std::nullopt, ServiceRedirectBody(family, IconAddress(), cookie)},
        s.requestId);
    return true;
}

bool FakeOscarServer::HandleIconRequest(OscarConnection& c, const Snac& s) {
    Reader r(s.data);
    std::string uin;
    uint8_t count = 0, flags = 0, hashLength = 0;
    uint16_t iconId = 0;
    Bytes hash;
    if (!r.ByteString(uin) || !r.U8(count) || !r.U16(iconId) || !r.U8(flags) || !r.U8(hashLength) ||
        !r.Raw(hashLength, hash))
        return Fail(c.State().reason, "icon request cut short");
    Bytes icon;
    {
        std::lock_guard lock(m_mutex);
        auto it = m_scenario.icons.find(uin);
        // A UIN without an icon is not an error: the reply is sent with empty icon data. The id,
        // flags and hash come from the request and are not compared with the stored icon.
        if (it != m_scenario.icons.end())
            icon = it->second;
    }
    c.SendSnac({0x0010, 0x0007, 0, std::nullopt, IconReplyBody(uin, iconId, flags, hash, icon)},
               s.requestId);
    return true;
}

bool FakeOscarServer::HandleIconUpload(OscarConnection& c, const Snac& s) {
    Reader r(s.data);
    uint16_t iconId = 0, length = 0;
    Bytes image;
    if (!r.U16(iconId) || !r.U16(length) || !r.Raw(length, image))
        return Fail(c.State().reason, "icon upload cut short");
    Digest md5 = Md5(image);
    Bytes hash(md5.begin(), md5.end());
    std::vector<ConnectionPtr> owners;
    {
        std::lock_guard lock(m_mutex);
        m_uploads.push_back(image);
        // Remembered under the lock for HandleListEdit, which asks for an upload when it does not
        // find the hash here.
        m_knownIconHashes.insert(hash);
        // Goes by m_infos because these copies are guarded by the lock, while the state of another
        // connection is changed by its own Serve. The shared pointers keep the owners alive for
        // the sends after the lock is released.
        for (const auto& info : m_infos)
            if (info.role == Server::Service && info.ready && !info.closed &&
                info.uin == c.State().uin)
                for (const auto& other : m_connections)
                    if (other->Id() == info.id)
                        owners.push_back(other);
    }
    c.SendSnac({0x0010, 0x0003, 0, std::nullopt, UploadReplyBody(md5)}, s.requestId);
    // The service connection of the same account hears that the icon is now stored.
    for (const auto& o : owners) o->SendSnac({0x0001, 0x0021, 0, 0, OwnIconReport(0x01, hash)}, 0);
    return true;
}

// ------------------------------------------------------------------ helpers

// A real server takes client-ready only from a client that has taken its
// rate classes.
void FakeOscarServer::CheckSetupOrder(OscarConnection& c, const Snac& s) {
    if (Key(s.family, s.subtype) == Key(0x0001, 0x0008)) {
        c.State().ratesAcknowledged = true;
        return;
    }
    // Noted for the test and not enforced: the client-ready is handled as usual afterwards.
    if (!c.State().ratesAcknowledged && Key(s.family, s.subtype) == Key(0x0001, 0x0002))
        NoteViolation("connection " + std::to_string(c.Id()) +
                      ": client ready before the rate acknowledgement");
}

void FakeOscarServer::NoteViolation(std::string text) {
    // Must be called without the lock. Code that already holds it, like the sequence check in
    // Serve, adds to m_violations directly.
    std::lock_guard lock(m_mutex);
    m_violations.push_back(std::move(text));
}

// A yes is counted, so the caller must then really drop the connection. dropTimes 0 means no
// limit; with 2, the first two arrivals at the point are cut and the third goes through.
bool FakeOscarServer::ShouldDrop(DropPoint point) {
    std::lock_guard lock(m_mutex);
    if (m_scenario.dropAt != point)
        return false;
    if (m_scenario.dropTimes && m_drops >= m_scenario.dropTimes)
        return false;
    ++m_drops;
    return true;
}

Bytes FakeOscarServer::IssueCookie(CookieKind kind, const std::string& uin) {
    std::lock_guard lock(m_mutex);
    // 32 bytes that look like a real cookie: binary, zeros and all.
    std::string seed = std::to_string(++m_cookieCount) + ":" + uin;
    Digest a = Md5(ToBytes("first " + seed)), b = Md5(ToBytes("second " + seed));
    Bytes cookie;
    cookie.reserve(a.size() + b.size());
    cookie.insert(cookie.end(), a.begin(), a.end());
    cookie.insert(cookie.end(), b.begin(), b.end());
    // Stays valid until HandleCookie spends it. The running number in the seed gives the same
    // account a different cookie each time, and the same order of logins repeats the same cookies.
    m_cookies[cookie] = {kind, uin};
    return cookie;
}

void FakeOscarServer::Record(const RecordedSnac& snac) {
    std::lock_guard lock(m_mutex);
    m_snacs.push_back(snac);
}

// Copies the state that Serve's handlers work on into the record that tests read. A handler that
// changes role, UIN, signedOn or ready has to call this, or the waiting functions will not see it.
void FakeOscarServer::UpdateInfo(const OscarConnection& c) {
    std::lock_guard lock(m_mutex);
    for (auto& info : m_infos) {
        if (info.id != c.Id())
            continue;
        info.role = c.State().role;
        info.uin = c.State().uin;
        info.signedOn = c.State().signedOn;
        info.ready = c.State().ready;
    }
}

FakeOscarServer::ConnectionPtr FakeOscarServer::Find(uint64_t id) const {
    std::lock_guard lock(m_mutex);
    // Serve leaves closed connections in the list, so they are found as well. The returned pointer
    // keeps the connection alive after the lock is gone.
    for (const auto& c : m_connections)
        if (c->Id() == id)
            return c;
    return nullptr;
}

// ------------------------------------------------------------------ control

bool FakeOscarServer::Push(uint64_t connection, const SnacOut& snac) {
    auto c = Find(connection);
    return c && c->SendSnac(snac, 0);
}

bool FakeOscarServer::PushToClient(const SnacOut& snac) {
    uint64_t id = 0;
    {
        std::lock_guard lock(m_mutex);
        for (const auto& info : m_infos)
            if (info.role == Server::Service && info.ready && !info.closed)
                id = info.id;
    }
    return id && Push(id, snac);
}

bool FakeOscarServer::SendFrame(uint64_t connection, uint8_t channel, const Bytes& data) {
    auto c = Find(connection);
    return c && c->SendFrame(channel, data);
}

bool FakeOscarServer::SendRaw(uint64_t connection, const Bytes& bytes) {
    auto c = Find(connection);
    return c && c->SendRaw(bytes);
}

bool FakeOscarServer::SignOff(uint64_t connection, uint16_t reason, const std::string& text) {
    // Sends the frame and nothing more. The connection goes on until the client closes it or
    // another exit in Serve is reached.
    return SendFrame(connection, channel::kSignOff, SignOffPayload(reason, text));
}

bool FakeOscarServer::Drop(uint64_t connection) {
    auto c = Find(connection);
    return c && c->RequestDrop();
}

bool FakeOscarServer::Stall(uint64_t connection) {
    auto c = Find(connection);
    return c && c->Stall();
}

bool FakeOscarServer::Resume(uint64_t connection) {
    auto c = Find(connection);
    return c && c->Resume();
}

size_t FakeOscarServer::UnreadBytes(uint64_t connection) {
    auto c = Find(connection);
    // 0 can mean an unknown connection as well as nothing unread.
    return c ? c->UnreadBytes() : 0;
}

Bytes FakeOscarServer::GrantServiceCookie(const std::string& uin) {
    // Lets a test go straight to the service listener without playing through a login.
    return IssueCookie(CookieKind::Service, uin);
}

// ------------------------------------------------------------------ records

std::vector<ConnectionInfo> FakeOscarServer::Connections() const {
    std::lock_guard lock(m_mutex);
    // A copy, so the caller can go through it while connections are still adding to the original.
    // The other record accessors do the same.
    return m_infos;
}

std::optional<ConnectionInfo> FakeOscarServer::Connection(uint64_t id) const {
    std::lock_guard lock(m_mutex);
    for (const auto& info : m_infos)
        if (info.id == id)
            return info;
    return std::nullopt;
}

std::vector<RecordedFrame> FakeOscarServer::Frames() const {
    std::lock_guard lock(m_mutex);
    return m_frames;
}

std::vector<RecordedFrame> FakeOscarServer::FramesOn(uint64_t connection) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedFrame> out;
    for (const auto& f : m_frames)
        if (f.connection == connection)
            out.push_back(f);
    return out;
}

std::vector<RecordedSnac> FakeOscarServer::Snacs() const {
    std::lock_guard lock(m_mutex);
    return m_snacs;
}

std::vector<RecordedSnac> FakeOscarServer::SnacsOn(uint64_t connection) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedSnac> out;
    for (const auto& s : m_snacs)
        if (s.connection == connection)
            out.push_back(s);
    return out;
}

std::vector<RecordedSnac> FakeOscarServer::SnacsOf(uint16_t family, uint16_t subtype) const {
    std::lock_guard lock(m_mutex);
    std::vector<RecordedSnac> out;
    for (const auto& s : m_snacs)
        if (s.family == family && s.subtype == subtype)
            out.push_back(s);
    return out;
}

int FakeOscarServer::SignOnAttempts(Server server) const {
    std::lock_guard lock(m_mutex);
    // Counted by role at sign-on, whereas AcceptedCount goes by listener at connect. An icon
    // cookie shown on the service port counts as an icon attempt and a service connection. find is
    // used because a const method cannot insert a missing entry.
    auto it = m_signOnAttempts.find(server);
    return it == m_signOnAttempts.end() ? 0 : it->second;
}

int FakeOscarServer::AcceptedCount(Server listener) const {
    std::lock_guard lock(m_mutex);
    auto it = m_accepted.find(listener);
    return it == m_accepted.end() ? 0 : it->second;
}

std::vector<std::pair<std::string, std::vector<Tlv>>> FakeOscarServer::KeptForOfflineRecipients()
    const {
    std::lock_guard lock(m_mutex);
    return m_keptForOffline;
}

std::vector<Bytes> FakeOscarServer::UploadedIcons() const {
    std::lock_guard lock(m_mutex);
    return m_uploads;
}

std::vector<std::string> FakeOscarServer::Violations() const {
    std::lock_guard lock(m_mutex);
    return m_violations;
}

// Connection records and the counters of sign-ons and accepted connections stay, and open
// connections keep their last sequence number. Indexes given to WaitForSnac start again from 0.
void FakeOscarServer::ClearRecords() {
    std::lock_guard lock(m_mutex);
    m_snacs.clear();
    m_violations.clear();
    m_uploads.clear();
    m_keptForOffline.clear();
    m_frames.clear();
}

bool FakeOscarServer::WaitUntil(const std::function<bool()>& condition, Millis timeout) const {
    auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Tested before the clock, so it runs at least once even with a timeout of 0. No lock is
        // held, so the condition may call the accessors.
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(Millis(5));
    }
}

std::optional<RecordedSnac> FakeOscarServer::WaitForSnac(uint16_t family, uint16_t subtype,
                                                         Millis timeout, size_t index) const {
    std::optional<RecordedSnac> hit;
    WaitUntil(
        [&] {
            auto all = SnacsOf(family, subtype);
            // The index counts the matching SNACs on record from 0, so 1 waits for the second one.
            // One that arrived before the call is found at once.
            if (all.size() > index)
                hit = all[index];
            return hit.has_value();
        },
        timeout);
    return hit;
}

std::optional<ConnectionInfo> FakeOscarServer::WaitForReady(Millis timeout) const {
    std::optional<ConnectionInfo> hit;
    WaitUntil(
        [&] {
            for (const auto& info : Connections())
                if (info.role == Server::Service && info.ready) {
                    hit = info;
                    return true;
                }
            return false;
        },
        timeout);
    return hit;
}

bool FakeOscarServer::WaitForClosed(uint64_t connection, Millis timeout) const {
    return WaitUntil(
        [&] {
            auto info = Connection(connection);
            // Flag and reason are set under one lock, so the reason can be read as soon as this is
            // true. An unknown id is waited for until the timeout.
            return info && info->closed;
        },
        timeout);
}

}  // namespace peers::oscar
