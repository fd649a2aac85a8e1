/*
 * Builds the payloads of a fake OSCAR server byte by byte with Writer, big-endian except inside
 * the old ICQ blocks, which use the Le calls. Pushes end in Push, which wraps the bytes as a SNAC,
 * while replies and sign-off payloads come back as bare Bytes. Where a length precedes variable
 * content, that content is usually built in its own Writer first so its size is known. The only
 * state kept between calls is the cookie counter, so the order of message calls decides which
 * cookie each one gets.
 */
#include "tests/peers/OscarServerBodies.h"

#include <algorithm>
#include <atomic>

namespace peers::oscar {
namespace {

const Bytes kServerRelay = {0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1,
                            0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00};

// Each call claims eight consecutive values in one atomic step, so concurrent callers get separate
// runs: first 0x11 to 0x18, then 0x19 to 0x20. The counter is one byte, so after 32 calls the
// cookies repeat.
Bytes NextCookie() {
    static std::atomic<uint8_t> next{0x11};
    uint8_t first = next.fetch_add(8);
    Bytes c;
    for (uint8_t i = 0; i < 8; ++i) c.push_back(uint8_t(first + i));
    return c;
}

// What every user-info block starts with: UIN, warning level 0, TLV count.
void SenderBlock(Writer& w, const std::string& uin, uint32_t status) {
    // The 3 must equal the number of TLVs on the next line. The message's own TLVs follow
    // directly, and this count is what separates them from the sender's.
    w.ByteString(uin).U16(0).U16(3);
    w.TlvU16(0x0001, 0x0050).TlvU32(0x0006, status).TlvU32(0x0003, 0x5F5E1000);
}

// Start of a message whose cookie appears only once. Channel2Typed can't use it because it must
// repeat the cookie inside its own block.
Writer Envelope(uint16_t messageChannel, const std::string& from) {
    Writer w;
    w.Raw(NextCookie()).U16(messageChannel);
    SenderBlock(w, from, 0);
    return w;
}

SnacOut Push(uint16_t family, uint16_t subtype, const Bytes& data) {
    SnacOut s;
    s.family = family;
    s.subtype = subtype;
    // A push answers no client request, so it has no request id to echo.
    s.requestId = 0;
    s.data = data;
    return s;
}

// Characters other than digits are skipped, so "12-34" gives 1234 and an empty string gives 0. The
// value must fit 32 bits or it wraps.
uint32_t UinNumber(const std::string& uin) {
    uint32_t v = 0;
    for (char c : uin)
        if (c >= '0' && c <= '9')
            v = v * 10 + uint32_t(c - '0');
    return v;
}

// The ICQ meta envelope of (0x15,3): LE length of what follows, own UIN,
// reply type, request sequence, then the body.
Bytes MetaReply(const std::string& ownUin, uint16_t type, uint16_t sequence, const Bytes& body) {
    Writer inner;
    inner.Le32(UinNumber(ownUin)).Le16(type).Le16(sequence).Raw(body);
    Writer block;
    // The length leaves out its own two bytes: UIN 4, type 2 and sequence 2 make 8 plus the body,
    // so a one-byte body gives 9.
    block.Le16(uint16_t(inner.size())).Raw(inner.bytes());
    Writer w;
    w.TlvBytes(0x0001, block.bytes());
    return w.bytes();
}

}  // namespace

Bytes FamilyList(const std::vector<uint16_t>& families) {
    Writer w;
    for (uint16_t f : families) w.U16(f);
    return w.bytes();
}

Bytes OwnInfo(const std::string& uin, uint32_t status) {
    Writer w;
    // The 4 counts the TLVs written below; adding or removing one means changing it too.
    w.ByteString(uin).U16(0).U16(4);
    w.TlvU16(0x0001, 0x0050).TlvU32(0x0006, status).TlvU32(0x000A, 0x7F000001);
    w.TlvU32(0x0003, 0x5F5E1000);
    return w.bytes();
}

// TLVs are collected separately because their total byte length, not their number, goes before
// them. An item named "12" without TLVs takes 12 bytes.
Bytes ListItemBytes(const ListItem& item) {
    Writer tlvs;
    for (const auto& t : item.tlvs) tlvs.TlvBytes(t.type, t.value);
    Writer w;
    w.U16(uint16_t(item.name.size())).Raw(item.name);
    w.U16(item.groupId).U16(item.itemId).U16(item.type).U16(uint16_t(tlvs.size()));
    w.Raw(tlvs.bytes());
    return w.bytes();
}

// Lays the list out flat, with the master group first, then each group followed by its buddies,
// then buddies without a group, then other items. That sequence is then cut into pages.
std::vector<Bytes> RosterPages(const Roster& roster) {
    // Nickname, waiting mark, then extra TLVs: the ServerList constructor builds its items in this
    // same order.
    auto buddyItem = [](const Buddy& b) {
        ListItem item{b.uin, b.groupId, b.itemId, 0, {}};
        if (!b.nickname.empty())
            item.tlvs.push_back({0x0131, ToBytes(b.nickname)});
        if (b.awaitingAuthorization)
            item.tlvs.push_back({0x0066, {}});
        item.tlvs.insert(item.tlvs.end(), b.extraTlvs.begin(), b.extraTlvs.end());
        return item;
    };
    std::vector<ListItem> items;
    Writer groupIds;
    for (const auto& g : roster.groups) groupIds.U16(g.id);
    // Group 0, item 0 is the master group, whose 0x00C8 TLV names the groups in roster order.
    items.push_back({"", 0, 0, 1, {{0x00C8, groupIds.bytes()}}});
    for (const auto& g : roster.groups) {
        Writer ids;
        std::vector<ListItem> members;
        for (const auto& b : roster.buddies) {
            if (b.groupId != g.id)
                continue;
            ids.U16(b.itemId);
            members.push_back(buddyItem(b));
        }
        // A recorded member list replaces the ids gathered from the buddies, even if the two
        // differ. With buddies 5 and 6 and a recorded list of 5 alone, the TLV names only 5 but
        // both items still go out.
        auto kept = roster.members.find(g.id);
        if (kept != roster.members.end()) {
            ids = Writer();
            for (uint16_t id : kept->second) ids.U16(id);
        }
        items.push_back({g.name, g.id, 0, 1, {{0x00C8, ids.bytes()}}});
        items.insert(items.end(), members.begin(), members.end());
    }
    // Buddies of a group the list does not have still go out, after the groups.
    for (const auto& b : roster.buddies) {
        bool known = false;
        for (const auto& g : roster.groups) known = known || g.id == b.groupId;
        if (!known)
            items.push_back(buddyItem(b));
    }
    items.insert(items.end(), roster.otherItems.begin(), roster.otherItems.end());

    std::vector<Bytes> pages;
    size_t next = 0;
    auto page = [&](size_t count) {
        // Limits the page to what is left, so an oversized page count can't read past the items.
        count = std::min(count, items.size() - next);
        Writer w;
        w.U8(0).U16(uint16_t(count));
        for (size_t i = 0; i < count; ++i) w.Raw(ListItemBytes(items[next + i]));
        w.U32(roster.lastChange);
        next += count;
        pages.push_back(w.bytes());
    };
    for (size_t count : roster.pages) page(count);
    // The rest always forms a last page, even an empty one. Five items with page sizes 2 and 10
    // give pages of 2, 3 and 0 items; with no sizes given, everything goes on one page.
    page(items.size() - next);
    return pages;
}

SnacOut UserOnline(const std::string& uin, uint32_t statusWord, const Bytes& iconHash) {
    Writer w;
    // The TLV count must include the optional icon TLV, so it depends on the same test as the
    // block below.
    w.ByteString(uin).U16(0).U16(iconHash.empty() ? 4 : 5);
    w.TlvU16(0x0001, 0x0050).TlvU32(0x0006, statusWord).TlvU32(0x000A, 0x7F000001);
    w.TlvU32(0x0003, 0x5F5E1000);
    if (!iconHash.empty()) {
        Writer item;
        // Item id, flags and hash length take 4 bytes, so a 16-byte hash makes a 20-byte TLV.
        item.U16(0x0001).U8(0x01).U8(uint8_t(iconHash.size())).Raw(iconHash);
        w.TlvBytes(0x001D, item.bytes());
    }
    return Push(0x0003, 0x000B, w.bytes());
}

SnacOut UserOnlineWithStatus(const std::string& uin, uint32_t statusWord,
                             const Bytes& extendedStatus) {
    Writer w;
    // Same layout as UserOnline, but extendedStatus must already hold complete items, since no
    // item header is added here.
    w.ByteString(uin).U16(0).U16(extendedStatus.empty() ? 4 : 5);
    w.TlvU16(0x0001, 0x0050).TlvU32(0x0006, statusWord).TlvU32(0x000A, 0x7F000001);
    w.TlvU32(0x0003, 0x5F5E1000);
    if (!extendedStatus.empty())
        w.TlvBytes(0x001D, extendedStatus);
    return Push(0x0003, 0x000B, w.bytes());
}

SnacOut UserOffline(const std::string& uin) {
    Writer w;
    w.ByteString(uin).U16(0).U16(0);
    return Push(0x0003, 0x000C, w.bytes());
}

SnacOut Channel1Message(const std::string& from, const std::string& text, uint16_t charset) {
    Writer body;
    body.U8(0x05).U8(0x01).U16(1).U8(0x01);  // features fragment
    // The length covers the charset and the zero word as well as the text, so "hi" gives 6. The
    // text is written as it is and must already be encoded in that charset.
    body.U8(0x01).U8(0x01).U16(uint16_t(text.size() + 4)).U16(charset).U16(0).Raw(text);
    Writer w = Envelope(1, from);
    w.TlvBytes(0x0002, body.bytes());
    return Push(0x0004, 0x0007, w.bytes());
}

// Keeps the sender's cookie instead of drawing a new one, so forwarding does not shift the cookies
// of later messages.
SnacOut ForwardedMessage(const Bytes& cookie, uint16_t channel, const std::string& from,
                         const std::vector<Tlv>& messageTlvs) {
    Writer w;
    w.Raw(cookie).U16(channel);
    SenderBlock(w, from, 0);
    for (const Tlv& t : messageTlvs) w.TlvBytes(t.type, t.value);
    return Push(0x0004, 0x0007, w.bytes());
}

SnacOut Channel2Message(const std::string& from, const std::string& text, bool utf8) {
    return Channel2Typed(from, 1, text, utf8 ? kUtf8Capability : "");
}

namespace {

// The type-2 message, little-endian: the fixed head, then type, flags,
// status 0, the priority and the counted text with its zero.
Writer Type2Head(uint16_t version, uint8_t type, uint8_t flags, uint16_t priority,
                 const std::string& text) {
    Writer m;
    // 27 and 14 are the byte lengths of the two parts that follow them: 2+16+2+4+1+2 = 27 and 2+12
    // = 14. Any change to a field here must keep these sums right.
    m.Le16(27).Le16(version).Zeros(16).Le16(0).Le32(3).U8(4).Le16(0).Le16(14).Le16(0).Zeros(12);
    // The text count includes the closing zero, so "hi" is written as 3.
    m.U8(type).U8(flags).Le16(0).Le16(priority).Le16(uint16_t(text.size() + 1)).Raw(text).U8(0);
    return m;
}

}  // namespace

SnacOut Channel2Typed(const std::string& from, uint8_t type, const std::string& text,
                      const std::string& capability) {
    // Only type 1 gets the two extra words and the capability text; with another type, capability
    // has no effect.
    bool plain = type == 1;
    Writer m = Type2Head(8, type, plain ? 0 : 3, plain ? 1 : 0, text);
    if (plain) {
        m.Le32(0).Le32(0x00FFFFFF);
        if (!capability.empty())
            m.Le32(uint32_t(capability.size())).Raw(capability);
    }
    // Drawn once and written twice, in the message header and inside the rendezvous block. A
    // second NextCookie call would make the two differ.
    Bytes cookie = NextCookie();
    Writer rv;
    rv.U16(0).Raw(cookie).Raw(kServerRelay);
    rv.TlvU16(0x000A, 1).TlvBytes(0x000F, {}).TlvBytes(0x2711, m.bytes());
    Writer w;
    w.Raw(cookie).U16(2);
    SenderBlock(w, from, 0);
    w.TlvBytes(0x0005, rv.bytes());
    return Push(0x0004, 0x0007, w.bytes());
}

SnacOut AutoMessageReply(const std::string& from, uint8_t type, const std::string& text,
                         uint16_t channel, uint16_t reason) {
    Writer w;
    // No user-info block here: the sender is a bare counted string, and the type-2 part follows
    // the reason without a TLV around it.
    w.Raw(NextCookie()).U16(channel).ByteString(from).U16(reason);
    w.Raw(Type2Head(9, type, 3, 0, text).bytes());
    return Push(0x0004, 0x000B, w.bytes());
}

SnacOut Channel4Message(const std::string& from, uint8_t type, const std::string& text,
                        uint8_t flags) {
    Writer body;
    // The sender goes out twice, as a little-endian number here and as text in the envelope.
    body.Le32(UinNumber(from)).U8(type).U8(flags).Le16(uint16_t(text.size() + 1)).Raw(text).U8(0);
    Writer w = Envelope(4, from);
    w.TlvBytes(0x0005, body.bytes());
    return Push(0x0004, 0x0007, w.bytes());
}

SnacOut TypingNotice(const std::string& from, uint16_t state) {
    Writer w;
    // The cookie is eight zeros, so a typing notice takes nothing from the NextCookie counter.
    w.Zeros(8).U16(1).ByteString(from).U16(state);
    return Push(0x0004, 0x0014, w.bytes());
}

SnacOut AuthorizationRequest(const std::string& from, const std::string& reason) {
    Writer w;
    w.ByteString(from).U16(uint16_t(reason.size())).Raw(reason).U16(0);
    return Push(0x0013, 0x0019, w.bytes());
}

SnacOut AuthorizationReply(const std::string& from, uint8_t accepted, const std::string& reason) {
    Writer w;
    w.ByteString(from).U8(accepted).U16(uint16_t(reason.size())).Raw(reason).U16(0);
    return Push(0x0013, 0x001B, w.bytes());
}

SnacOut AddedNotice(const std::string& from) {
    Writer w;
    w.ByteString(from);
    return Push(0x0013, 0x001C, w.bytes());
}

// The time stops at minutes. With the text "hi" the body is 17 bytes, and MetaReply writes 25 as
// the length.
Bytes OfflineMessageBody(const std::string& ownUin, uint16_t sequence, const OfflineMessage& m) {
    Writer body;
    body.Le32(UinNumber(m.fromUin)).Le16(m.sent.year).U8(m.sent.month).U8(m.sent.day);
    body.U8(m.sent.hour).U8(m.sent.minute);
    body.U8(m.type).U8(m.flags).Le16(uint16_t(m.text.size() + 1)).Raw(m.text).U8(0);
    return MetaReply(ownUin, 0x0041, sequence, body.bytes());
}

// Type 0x0042 closes the run of 0x0041 replies, telling the client that no more offline messages
// follow.
Bytes OfflineEndBody(const std::string& ownUin, uint16_t sequence) {
    return MetaReply(ownUin, 0x0042, sequence, {0});
}

Bytes IconReplyBody(const std::string& uin, uint16_t iconId, uint8_t flags, const Bytes& hash,
                    const Bytes& icon) {
    Writer w;
    Bytes h = hash;
    // The length byte below is fixed at 16, so a shorter hash is padded with zeros and a longer
    // one cut to fit.
    h.resize(16, 0);
    w.ByteString(uin).U16(iconId).U8(flags).U8(16).Raw(h);
    w.U8(1).Zeros(20).U16(uint16_t(icon.size())).Raw(icon);
    return w.bytes();
}

Bytes UploadReplyBody(const Digest& md5) {
    Writer w;
    w.U16(0).U16(1).U8(16).Raw(Bytes(md5.begin(), md5.end()));
    return w.bytes();
}

Bytes OwnIconReport(uint8_t flags, const Bytes& hash) {
    Writer w;
    w.U16(0x0001).U8(flags).U8(uint8_t(hash.size())).Raw(hash);
    return w.bytes();
}

Bytes ServiceRedirectBody(uint16_t family, const std::string& address, const Bytes& cookie) {
    Writer w;
    w.TlvU16(0x000D, family).TlvText(0x0005, address).TlvBytes(0x0006, cookie);
    return w.bytes();
}

Bytes SignOffPayload(uint16_t reason, const std::string& text) {
    Writer w;
    w.TlvU16(0x0009, reason);
    // Without a text the TLV is left out altogether, not sent empty.
    if (!text.empty())
        w.TlvText(0x000B, text);
    return w.bytes();
}

}  // namespace peers::oscar
