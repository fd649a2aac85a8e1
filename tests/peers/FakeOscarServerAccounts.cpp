// Accounts signed on at once: each keeps its server-side list, and the
// server passes presence, status texts and authorisation between them as a
// real one does.
#include <algorithm>

#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarConnection.h"

namespace peers::oscar {
namespace {

constexpr uint16_t kStatusTlv = 0x0006;
constexpr uint16_t kStatusItemsTlv = 0x001D;
// Fallback of PresenceOf for an account with no entry in m_status. HandleOwnStatus creates that
// entry, and from then on the stored value is announced instead.
constexpr uint32_t kOnlineStatus = 0x10020000;

// Stores the reason and returns false in one expression, so a handler can reject a SNAC with a
// single return statement.
bool Fail(std::string& reason, std::string why) {
    reason = std::move(why);
    return false;
}

// The presence of TLV 0x0066 alone marks the entry as awaiting authorisation; its value is not
// looked at.
bool IsAwaiting(const ListItem& item) {
    return FindTlv(item.tlvs, 0x0066) != nullptr;
}

constexpr uint16_t kType2HeadLength = 27;
// From the end of the zero plugin id to the message type.
constexpr size_t kType2HeadRest = 25;
constexpr uint8_t kPlainText = 1;
// The automatic replies are the inclusive range 0xE8 to 0xEC, five message types.
constexpr uint8_t kFirstAutoReply = 0xE8;
constexpr uint8_t kLastAutoReply = 0xEC;

// The type-2 message of an answer, little-endian: the fixed head with its
// zero plugin id, the type (the acknowledgement of a text, or an automatic
// reply), flags, status, priority and the counted text with its zero; an
// acknowledgement ends with its two colours and may name its text's
// capability.
bool IsType2Answer(const Bytes& message) {
    // Each read advances the reader, so the order of the reads below is the layout itself.
    Reader r(message);
    uint16_t head = 0, version = 0, status = 0, priority = 0, length = 0;
    uint8_t type = 0, flags = 0;
    Bytes pluginId, text;
    // The chain stops at the first read that fails. The bytes passed over by the skip must exist
    // but are not examined. The text's length counts its closing zero: "Hi" comes with length 3,
    // and an empty text with length 1. Refusing length 0 also keeps text.back() from being called
    // on an empty vector.
    if (!r.Le16(head) || head != kType2HeadLength || !r.Le16(version) || !r.Raw(16, pluginId) ||
        std::any_of(pluginId.begin(), pluginId.end(), [](uint8_t b) { return b != 0; }) ||
        !r.Skip(kType2HeadRest) || !r.U8(type) || !r.U8(flags) || !r.Le16(status) ||
        !r.Le16(priority) || !r.Le16(length) || length == 0 || !r.Raw(length, text) ||
        text.back() != 0)
        return false;
    // An automatic reply ends with its text, so even one byte more, such as a colour, makes it
    // malformed.
    if (type >= kFirstAutoReply && type <= kLastAutoReply)
        return r.AtEnd();
    uint32_t foreground = 0, background = 0, capability = 0;
    if (type != kPlainText || !r.Le32(foreground) || !r.Le32(background))
        return false;
    // Behind the colours comes either nothing or a 32-bit length with exactly that many bytes.
    // With a length of 38, for example, 42 bytes must remain after the colours.
    return r.AtEnd() || (r.Le32(capability) && r.Skip(capability) && r.AtEnd());
}

}  // namespace

// Creates the list on first use, from the account's own roster in the scenario or else the shared
// one. Later changes to the scenario's rosters do not reach a list that exists. The reference
// stays valid while other accounts are added, since map insertions do not move elements, but it
// must be used under the lock.
ServerList& FakeOscarServer::AccountList(const std::string& uin) {
    auto it = m_lists.find(uin);
    if (it == m_lists.end()) {
        auto own = m_scenario.rosters.find(uin);
        it = m_lists
                 .emplace(uin, ServerList(own != m_scenario.rosters.end() ? own->second
                                                                          : m_scenario.roster))
                 .first;
    }
    return it->second;
}

// Looks up without creating: an account whose list has not been needed yet gives nullopt, not its
// scenario roster.
std::optional<Roster> FakeOscarServer::ListOf(const std::string& uin) const {
    std::lock_guard lock(m_mutex);
    auto it = m_lists.find(uin);
    if (it == m_lists.end())
        return std::nullopt;
    return it->second.AsRoster();
}

// An account missing from the directory needs no authorisation. The pair is ordered (who lists,
// who is listed), the same order in which HandleAuthorization inserts it.
bool FakeOscarServer::NeedsAuthorization(const std::string& owner, const std::string& uin) const {
    auto it = m_scenario.directory.find(uin);
    return it != m_scenario.directory.end() && it->second.authRequired &&
           m_authorized.count({owner, uin}) == 0;
}

std::vector<FakeOscarServer::ConnectionPtr> FakeOscarServer::ConnectionsOf(
    const std::string& uin) const {
    // Role, readiness and closing are read from m_infos, then the id leads to the live connection.
    // An account signed on twice yields both connections. The shared pointers keep them alive once
    // the caller has released the lock to send.
    std::vector<ConnectionPtr> out;
    for (const auto& info : m_infos) {
        if (info.role != Server::Service || !info.ready || info.closed || info.uin != uin)
            continue;
        for (const auto& c : m_connections)
            if (c->Id() == info.id)
                out.push_back(c);
    }
    return out;
}

std::vector<FakeOscarServer::ConnectionPtr> FakeOscarServer::WatchersOf(
    const std::string& uin) const {
    std::vector<ConnectionPtr> out;
    for (const auto& [owner, list] : m_lists) {
        // Being listed is not enough: an entry still awaiting authorisation hides the presence,
        // and an account that lists itself is not its own watcher.
        const ListItem* item = list.Buddy(uin);
        if (owner == uin || item == nullptr || IsAwaiting(*item))
            continue;
        for (const auto& c : ConnectionsOf(owner)) out.push_back(c);
    }
    return out;
}

SnacOut FakeOscarServer::PresenceOf(const std::string& uin) const {
    auto it = m_status.find(uin);
    if (it == m_status.end())
        return UserOnlineWithStatus(uin, kOnlineStatus, {});
    return UserOnlineWithStatus(uin, it->second.status, it->second.items);
}

bool FakeOscarServer::HandleOwnStatus(OscarConnection& c, const Snac& s) {
    std::vector<Tlv> tlvs;
    if (!ParseTlvs(s.data, 0, tlvs))
        return Fail(c.State().reason, "status TLVs do not fill the SNAC");
    const Tlv* status = FindTlv(tlvs, kStatusTlv);
    const Tlv* items = FindTlv(tlvs, kStatusItemsTlv);
    // Checked before anything is stored, so a malformed SNAC leaves the account's previous status
    // untouched.
    if (status != nullptr && status->value.size() != 4)
        return Fail(c.State().reason, "status TLV 6 is not four bytes");
    std::vector<ConnectionPtr> watchers;
    SnacOut presence;
    {
        std::lock_guard lock(m_mutex);
        if (!m_scenario.keepLists)
            return true;
        OwnStatus& own = m_status[c.State().uin];
        // A TLV that is absent keeps its earlier value: a SNAC with only TLV 0x1D changes the
        // items and leaves the status as it was.
        if (status != nullptr) {
            Reader r(status->value);
            r.U32(own.status);
        }
        if (items != nullptr)
            own.items = items->value;
        // Before client-ready the status is stored but not sent out; AnnounceOnline picks it up
        // through PresenceOf.
        if (!c.State().ready)
            return true;
        // Taken after the update and under the same lock, so the watchers are told the new status.
        // The sending waits until the lock is released.
        watchers = WatchersOf(c.State().uin);
        presence = PresenceOf(c.State().uin);
    }
    for (const auto& w : watchers) w->SendSnac(presence, 0);
    return true;
}

// Works in both directions: those who list the account learn that it is online, and the account
// learns which of its own contacts are. The connection's entry in m_infos must already say ready,
// because ConnectionsOf skips it otherwise and the second half would reach nobody.
void FakeOscarServer::AnnounceOnline(const OscarConnection& c) {
    std::vector<ConnectionPtr> watchers;
    std::vector<SnacOut> listed;
    SnacOut presence;
    {
        std::lock_guard lock(m_mutex);
        if (!m_scenario.keepLists)
            return;
        const std::string& uin = c.State().uin;
        watchers = WatchersOf(uin);
        presence = PresenceOf(uin);
        // The accounts signed on that this one lists, as they are now.
        const ServerList& mine = AccountList(uin);
        for (const auto& [other, list] : m_lists) {
            const ListItem* item = mine.Buddy(other);
            if (other != uin && item != nullptr && !IsAwaiting(*item) &&
                !ConnectionsOf(other).empty())
                listed.push_back(PresenceOf(other));
        }
    }
    for (const auto& w : watchers) w->SendSnac(presence, 0);
    std::vector<ConnectionPtr> self;
    {
        std::lock_guard lock(m_mutex);
        self = ConnectionsOf(c.State().uin);
    }
    for (const auto& own : self)
        for (const auto& p : listed) own->SendSnac(p, 0);
}

void FakeOscarServer::AnnounceOffline(const OscarConnection& c) {
    std::vector<ConnectionPtr> watchers;
    {
        std::lock_guard lock(m_mutex);
        // The closing connection must already be marked closed in m_infos, or it would count as
        // still signed on here and no notice would go out. Another ready connection of the same
        // account keeps it online for its watchers.
        if (!m_scenario.keepLists || !ConnectionsOf(c.State().uin).empty())
            return;
        watchers = WatchersOf(c.State().uin);
    }
    for (const auto& w : watchers) w->SendSnac(UserOffline(c.State().uin), 0);
}

bool FakeOscarServer::HandleTyping(OscarConnection& c, const Snac& s) {
    Reader r(s.data);
    std::string to;
    uint16_t channel = 0, state = 0;
    // The first 8 bytes are passed over and not forwarded. The layout is checked even without
    // keepLists, so a bad notice fails in every scenario.
    if (!r.Skip(8) || !r.U16(channel) || !r.ByteString(to) || !r.U16(state) || !r.AtEnd() ||
        channel != 1 || state > 2)
        return Fail(c.State().reason, "typing notice not as laid out");
    std::vector<ConnectionPtr> targets;
    {
        std::lock_guard lock(m_mutex);
        if (!m_scenario.keepLists)
            return true;
        targets = ConnectionsOf(to);
    }
    // The recipient's name in the notice is replaced by the sender's. With no ready connection of
    // the recipient, the notice is lost without an error.
    for (const auto& t : targets) t->SendSnac(TypingNotice(c.State().uin, state), 0);
    return true;
}

bool FakeOscarServer::HandleMessage(OscarConnection& c, const Snac& s) {
    Reader r(s.data);
    Bytes cookie;
    uint16_t channel = 0;
    std::string to;
    std::vector<Tlv> tlvs;
    Bytes rest;
    if (!r.Raw(8, cookie) || !r.U16(channel) || !r.ByteString(to) || !r.Raw(r.Left(), rest) ||
        !ParseTlvs(rest, 0, tlvs))
        return Fail(c.State().reason, "message not as laid out");
    // The text is TLV 2 on channel 1 and TLV 5 on the others; the requests
    // to the server (an acknowledgement, storing it offline) stay here.
    std::vector<Tlv> message;
    bool acknowledge = false;
    bool keep = false;
    // Only the text TLVs are copied, in their order. TLVs 3 and 6 are requests that carry no data,
    // so a value in either rejects the message; other types are left out of what is forwarded.
    for (const Tlv& t : tlvs) {
        if (t.type == 0x0002 || t.type == 0x0005)
            message.push_back(t);
        if (t.type == 0x0003) {
            if (!t.value.empty())
                return Fail(c.State().reason, "acknowledgement request with data");
            acknowledge = true;
        }
        if (t.type == 0x0006) {
            if (!t.value.empty())
                return Fail(c.State().reason, "request to keep a message with data");
            keep = true;
        }
    }
    std::vector<ConnectionPtr> targets;
    bool forward = false;
    bool offlineError = false;
    {
        std::lock_guard lock(m_mutex);
        forward = m_scenario.keepLists;
        if (forward)
            targets = ConnectionsOf(to);
        // Without keepLists the recipient's absence is not judged, so no error arises and a
        // requested acknowledgement is still sent.
        offlineError = forward && targets.empty() && m_scenario.errorForOfflineRecipients;
        if (offlineError && keep)
            m_keptForOffline.emplace_back(to, message);
    }
    // The error takes the place of the acknowledgement, even when the message was just kept. It
    // carries the request id of the message, which lets the client match the two.
    if (offlineError) {
        Writer w;
        w.U16(0x0004);
        c.SendSnac({0x0004, 0x0001, 0, std::nullopt, w.bytes()}, s.requestId);
        return true;
    }
    if (forward) {
        // The sender's cookie goes along unchanged, and the sender's UIN takes the place of the
        // recipient's.
        const SnacOut forwarded = ForwardedMessage(cookie, channel, c.State().uin, message);
        for (const auto& t : targets) t->SendSnac(forwarded, 0);
    }
    // Taken by the server, as one that stores messages for later says.
    if (acknowledge)
        AcknowledgeMessage(c, s, cookie, channel, to);
    return true;
}

void FakeOscarServer::AcknowledgeMessage(OscarConnection& c, const Snac& s, const Bytes& cookie,
                                         uint16_t channel, const std::string& to) {
    Writer w;
    // Names the recipient, not the sender, since this goes back to the client that wrote the
    // message; the cookie tells it which one is meant.
    w.Raw(cookie).U16(channel).ByteString(to);
    c.SendSnac({0x0004, 0x000C, 0, std::nullopt, w.bytes()}, s.requestId);
}

bool FakeOscarServer::HandleType2Answer(OscarConnection& c, const Snac& s) {
    Reader r(s.data);
    Bytes cookie, message;
    uint16_t channel = 0, reason = 0;
    std::string to;
    if (!r.Raw(8, cookie) || !r.U16(channel) || !r.ByteString(to) || to.empty() || !r.U16(reason) ||
        !r.Raw(r.Left(), message) || channel != 2 || reason != 3 || !IsType2Answer(message))
        return Fail(c.State().reason, "type-2 answer not as laid out");
    std::vector<ConnectionPtr> targets;
    {
        std::lock_guard lock(m_mutex);
        if (!m_scenario.keepLists)
            return true;
        targets = ConnectionsOf(to);
    }
    Writer w;
    // Only the address changes, from the recipient to the answering account; cookie, channel,
    // reason and message pass through byte for byte.
    w.Raw(cookie).U16(channel).ByteString(c.State().uin).U16(reason).Raw(message);
    for (const auto& t : targets) t->SendSnac({0x0004, 0x000B, 0, 0, w.bytes()}, 0);
    return true;
}

// (0x13,0x14) permission in advance, (0x13,0x18) request, (0x13,0x1A) reply.
bool FakeOscarServer::HandleAuthorization(OscarConnection& c, const Snac& s) {
    Reader r(s.data);
    std::string to, reason;
    uint8_t accept = 0;
    uint16_t length = 0, tail = 1;
    // The accept byte exists in the reply alone; for the other two subtypes accept stays 0.
    if (!r.ByteString(to) || (s.subtype == 0x001A && !r.U8(accept)) || !r.U16(length) ||
        !r.Text(length, reason) || !r.U16(tail) || !r.AtEnd() || tail != 0)
        return Fail(c.State().reason, "authorisation SNAC not as laid out");
    const std::string& from = c.State().uin;
    std::vector<ConnectionPtr> targets, requesters;
    std::optional<ListItem> authorized;
    SnacOut presence;
    {
        std::lock_guard lock(m_mutex);
        if (!m_scenario.keepLists)
            return true;
        targets = ConnectionsOf(to);
        // If A grants B, from is A and to is B, so the pair is (B, A) and NeedsAuthorization(B, A)
        // turns false. This holds even when B is not signed on.
        if (s.subtype == 0x0014 || (s.subtype == 0x001A && accept == 1)) {
            // The contact may list this account without asking again.
            m_authorized.insert({to, from});
        }
        // Only an accepted reply alters the requester's list, and only if the entry is still
        // awaiting. A second acceptance therefore leaves authorized empty and sends no list
        // update. The entry is copied so that it can be sent after the lock is released.
        if (s.subtype == 0x001A && accept == 1) {
            if (const ListItem* item = AccountList(to).Buddy(from); item && IsAwaiting(*item))
                authorized = *AccountList(to).Authorize(from);
            presence = PresenceOf(from);
        }
    }
    if (s.subtype == 0x0018)
        for (const auto& t : targets) t->SendSnac(AuthorizationRequest(from, reason), 0);
    // Permission in advance ends here: it has been recorded, but the contact is not told.
    if (s.subtype != 0x001A)
        return true;
    // A refusal is passed on as well, with its reason; the list update and presence below follow
    // only when an awaiting entry was authorised.
    for (const auto& t : targets) {
        t->SendSnac(AuthorizationReply(from, accept, reason), 0);
        // The requester's list changes on the server: it is told, and sees
        // the account that authorised it from now on.
        if (authorized) {
            t->SendSnac({0x0013, 0x0009, 0, 0, ListItemBytes(*authorized)}, 0);
            t->SendSnac(presence, 0);
        }
    }
    return true;
}

}  // namespace peers::oscar
