/*
 * Builds the bodies of the packets a server sends to the client: contact lists, messages, status
 * changes, search results, offline letters and short notices. Helpers such as PlainMessage or
 * SampleContactList fill a plain struct, which a caller can still alter, and a Build function then
 * writes it field by field through a Writer. Letters take one step more: BuildMimeLetter gives
 * text that BuildOfflineLetter wraps in a body. The builders do not check their input, and
 * override and extra fields let them produce bodies whose counts or sizes depart from the
 * contents.
 */
#include "tests/peers/OvtpServerBodies.h"

#include <cstdio>

#include "tests/peers/OvtpRequests.h"

namespace peers::ovtp {
namespace {

// Cuts at 76 characters, the MIME line limit, with a CRLF between lines and none after the last.
// 100 characters become 76, a CRLF and 24; an empty string stays empty.
std::string WrapBase64Lines(const std::string& b64) {
    std::string out;
    for (size_t i = 0; i < b64.size(); i += 76) {
        if (i)
            out += "\r\n";
        out += b64.substr(i, 76);
    }
    return out;
}

}  // namespace

// Base64 comes last, so the result is text that serves both as an LPS in a message and as the body
// of a MIME part. The count is written as given and also picks the tail: below 3 there is none, 3
// adds a cp1251 text, and 4 or more adds the skipped field and then the text in UTF-16.
std::string EncodeRichPart(const RichPart& p) {
    Writer w;
    w.U32(p.count).LpsCp1251(p.rtf).U32(4).U32(p.color);
    if (p.count == 3)
        w.LpsCp1251(p.third);
    if (p.count >= 4)
        w.Lps(p.skipped).LpsUtf16(p.third);
    return Base64Encode(ZlibStore(w.str()));
}

namespace {

// The type decides what follows the title. A type without a case, such as 1, ends after the title,
// and its sender and members are not written.
std::string MultichatBytes(const MultichatBlock& b) {
    Writer w;
    w.U32(b.type).LpsUtf16(b.title);
    std::vector<std::string> members = b.members;
    switch (b.type) {
        case 0:
            w.Lps(b.sender);
            break;
        case 2:
            // The members are packed as one list inside a single LPS. An unset extra is left out
            // altogether, not written as an empty LPS.
            w.Lps(LpsListBytes(members));
            if (b.extra)
                w.Lps(*b.extra);
            break;
        case 3:
            w.Lps(b.sender).Lps(LpsListBytes(members));
            break;
        case 4:
        case 5:
            // These types carry one member. Calling front() on an empty vector is undefined, so an
            // empty list gives an empty LPS instead.
            w.Lps(members.empty() ? std::string() : members.front());
            break;
        default:
            break;
    }
    return w.str();
}

}  // namespace

Bytes BuildContactList(const ContactList& list) {
    Writer w;
    // An override changes only the number: with two groups and an override of 5 the body claims 5
    // and two follow. Contacts have no count, so they come last and run to the end of the body.
    w.U32(list.status)
        .U32(list.groupCountOverride.value_or(static_cast<uint32_t>(list.groups.size())));
    w.Lps(list.groupMask).Lps(list.contactMask);
    for (const auto& g : list.groups) w.U32(g.flags).LpsUtf16(g.name).Raw(list.groupExtra);
    for (const auto& c : list.contacts) {
        // The order and encoding of these writes are the format itself. The fields carry no tags,
        // so the unused ones must be written too, or everything behind them would shift. Any extra
        // bytes follow raw, without a length.
        w.U32(c.flags).U32(c.groupId).LpsCp1251(c.address).LpsUtf16(c.nickname);
        w.U32(c.serverFlags).U32(c.status).LpsCp1251(c.phones).LpsCp1251(c.unused8);
        w.LpsUtf16(c.unused9).LpsUtf16(c.statusText).U32(c.unused11).LpsCp1251(c.unused12);
        w.U64(c.unused13)
            .U32(c.unused15)
            .LpsUtf16(c.statusEntryText)
            .LpsUtf16(c.unused17)
            .LpsUtf16(c.unused18);
        w.Raw(list.contactExtra);
    }
    return w.bytes();
}

ContactList OneFriend(const std::u16string& address, const std::u16string& nickname) {
    ContactList list;
    list.groups = {{0, u"Друзья"}};
    ClContact friendOnLine;
    friendOnLine.address = address;
    friendOnLine.nickname = nickname;
    friendOnLine.status = 1;
    list.contacts = {friendOnLine};
    return list;
}

ContactList SampleContactList() {
    using namespace contact_flag;
    ContactList l;
    // Groups are written without a number, so the group ids 0 and 1 below stand for positions in
    // this list.
    l.groups = {{0, u"Друзья"}, {0, u"Work"}};
    auto add = [&](uint32_t flags, uint32_t group, std::u16string addr, std::u16string nick,
                   uint32_t sflags, uint32_t status) {
        ClContact c;
        c.flags = flags;
        c.groupId = group;
        c.address = std::move(addr);
        c.nickname = std::move(nick);
        c.serverFlags = sflags;
        c.status = status;
        l.contacts.push_back(c);
        // Lets the caller fill in further fields, but the pointer leads into the vector and the
        // next push_back may move its contents. That is why ivan is finished before anna is added.
        return &l.contacts.back();
    };
    ClContact* ivan = add(0, 0, u"ivan@example.ru", u"Иван", 0, 1);
    ivan->statusText = u"На работе";
    ivan->statusEntryText = u"Занят";
    add(kFlag20, 1, u"anna@example.ru", u"Anna", 0, 2);
    add(0, 0, u"new@example.ru", u"", 0x1, 1);  // not authorised
    add(kHidden, 1, u"hidden@example.ru", u"Hidden", 0, 0);
    add(kRemoved, 0, u"gone@example.ru", u"Gone", 0, 1);
    add(kPhone, 0, u"phone", u"Мама", 0, 0)->phones = u"+79001234567";
    add(kConference, 0, u"chat1@chat.example.ru", u"Конференция", 0, 1);
    add(kInConferenceGroup, 1, u"room@conf.example.ru", u"Комната", 0, 1);
    add(0, 1000003, u"sms@example.ru", u"SMS", 0, 0x12);  // phone group by id; low bits 2
    add(0, 77, u"lost@example.ru", u"Lost", 0, 3);        // group 77 was never sent
    return l;
}

// The flags decide which parts are written, in a fixed order: the packed pair or the text, the
// rich part, the multichat block and last the empty slot. With kAuth set the plain text is not
// sent at all.
Bytes BuildIncomingMessage(const IncomingMessage& m) {
    Writer w;
    w.U32(m.id).U32(m.flags).LpsCp1251(m.from);
    bool cp1251 = (m.flags & flag::kCp1251) != 0;
    if (m.flags & flag::kAuth) {
        Writer list;
        list.U32(m.authCount);
        // The loop keeps the entries in step with the count word. A count of 1 leaves out the
        // text, and 3 adds an empty third entry.
        for (uint32_t i = 0; i < m.authCount; ++i) {
            std::u16string t = i == 0 ? m.authNick : i == 1 ? m.authText : u"";
            cp1251 ? list.LpsCp1251(t) : list.LpsUtf16(t);
        }
        w.Lps(Base64Encode(list.str()));
    } else if (cp1251) {
        w.LpsCp1251(m.text);
    } else {
        w.LpsUtf16(m.text);
    }
    // A set flag puts its field on the wire even when the struct has nothing for it: an empty LPS
    // for rich text, a default block for multichat.
    if (m.flags & flag::kRich)
        w.Lps(m.rich ? EncodeRichPart(*m.rich) : std::string());
    if (m.flags & flag::kMultichat)
        w.Lps(MultichatBytes(m.multichat.value_or(MultichatBlock{})));
    // The base64 text hangs on the empty slot, so it is not written when richSlot is off or kRich
    // is set. Its inner bytes are a list with a count of 1.
    if (!(m.flags & flag::kRich) && m.richSlot) {
        w.U32(0);
        if (m.base64Text) {
            Writer inner;
            inner.U32(1).LpsUtf16(*m.base64Text);
            w.Lps(Base64Encode(inner.str()));
        }
    }
    return w.bytes();
}

// The message helpers below start from this and then set the flags and their own fields.
IncomingMessage PlainMessage(uint32_t id, std::u16string from, std::u16string text) {
    IncomingMessage m;
    m.id = id;
    m.from = std::move(from);
    m.text = std::move(text);
    return m;
}

IncomingMessage TypingNotice(uint32_t id, std::u16string from) {
    IncomingMessage m = PlainMessage(id, std::move(from), u"");
    m.flags = flag::kTyping;
    return m;
}

IncomingMessage WakeUpMessage(uint32_t id, std::u16string from, std::u16string text) {
    // The text is copied here, not moved, because the RTF below needs it again.
    IncomingMessage m = PlainMessage(id, std::move(from), text);
    m.flags = flag::kWakeUp | flag::kRich;
    RichPart p;
    p.rtf = u"{\\rtf1\\ansi " + text + u"}";
    p.color = 0x00FFFFFF;
    m.rich = p;
    return m;
}

IncomingMessage SmsMessage(uint32_t id, std::u16string phone, std::u16string text) {
    IncomingMessage m = PlainMessage(id, std::move(phone), std::move(text));
    m.flags = flag::kSms;
    return m;
}

IncomingMessage AuthRequestMessage(uint32_t id, std::u16string from, std::u16string nick,
                                   std::u16string text) {
    // The plain text stays empty, since kAuth makes BuildIncomingMessage write the nickname and
    // text as a packed pair instead.
    IncomingMessage m = PlainMessage(id, std::move(from), u"");
    m.flags = flag::kAuth;
    m.authNick = std::move(nick);
    m.authText = std::move(text);
    return m;
}

IncomingMessage SystemMessage(uint32_t id, std::u16string from, std::u16string text) {
    IncomingMessage m = PlainMessage(id, std::move(from), std::move(text));
    m.flags = flag::kSystem;
    return m;
}

IncomingMessage MultichatMessage(uint32_t id, std::u16string conference, std::u16string title,
                                 std::string sender, std::u16string text) {
    // The conference takes the place of the sender address, so the member who wrote is named only
    // in the type 0 block.
    IncomingMessage m = PlainMessage(id, std::move(conference), std::move(text));
    m.flags = flag::kMultichat;
    MultichatBlock b;
    b.type = 0;
    b.title = std::move(title);
    b.sender = std::move(sender);
    m.multichat = b;
    return m;
}

Bytes BuildStatusChange(const StatusChange& s) {
    Writer w;
    w.U32(s.status).Lps(s.uri).LpsUtf16(s.title).LpsUtf16(s.description);
    w.LpsCp1251(s.address).U32(s.unused).LpsCp1251(s.clientDescription);
    return w.bytes();
}

Bytes BuildRecordTable(const RecordTable& t) {
    Writer w;
    // Neither a row count nor a row mark is written. A reader can split the cells only by the
    // number of columns, so each row should have as many cells as there are columns: with 16
    // columns, 32 cells make two rows.
    w.U32(t.status).U32(t.columnCountOverride.value_or(static_cast<uint32_t>(t.columns.size())));
    w.U32(t.word8).U32(t.word12);
    for (const auto& c : t.columns) w.Lps(c);
    for (const auto& row : t.rows)
        for (const auto& cell : row) w.Lps(cell);
    return w.bytes();
}

RecordTable DirectoryTable(const std::vector<DirectoryEntry>& entries) {
    RecordTable t;
    t.columns = {"Username",   "Domain",       "Nickname",    "FirstName",
                 "LastName",   "Sex",          "Phone",       "Birthday",
                 "City_id",    "Location",     "Zodiac",      "ovtp_status",
                 "status_uri", "status_title", "status_desc", "Now"};
    for (const auto& e : entries) {
        // Cells are plain bytes, so the encoding is chosen here: names, location, status title and
        // description are UTF-16LE, username and domain go as they are, the rest is cp1251. The
        // order must match the column names above.
        t.rows.push_back({e.username, e.domain, Utf16LeBytes(e.nickname), Utf16LeBytes(e.firstName),
                          Utf16LeBytes(e.lastName), ToCp1251(e.sex), ToCp1251(e.phone),
                          ToCp1251(e.birthday), ToCp1251(e.cityId), Utf16LeBytes(e.location),
                          ToCp1251(e.zodiac), ToCp1251(e.ovtpStatus), ToCp1251(e.statusUri),
                          Utf16LeBytes(e.statusTitle), Utf16LeBytes(e.statusDesc),
                          ToCp1251(e.now)});
    }
    return t;
}

std::vector<DirectoryEntry> SampleDirectory() {
    DirectoryEntry ivan;
    ivan.username = "ivan";
    ivan.domain = "example.ru";
    ivan.nickname = u"Иван";
    ivan.firstName = u"Иван";
    ivan.lastName = u"Петров";
    ivan.sex = u"1";
    ivan.birthday = u"1980-05-17";
    ivan.cityId = u"25";
    ivan.location = u"Москва";
    ivan.ovtpStatus = u"1";
    ivan.statusUri = u"status_chat";
    ivan.statusTitle = u"Поболтаем?";
    DirectoryEntry anna;
    anna.username = "anna";
    anna.domain = "example.ru";
    anna.nickname = u"Anna, K.";  // the comma is one of the characters a client drops
    anna.firstName = u"Anna";
    anna.sex = u"2";
    anna.phone = u"79001112233";
    // Copied once ivan is complete. The two share a username and differ in domain and last name,
    // so the username alone cannot tell them apart.
    DirectoryEntry ivan2 = ivan;
    ivan2.domain = "mail.example.ru";
    ivan2.lastName = u"Сидоров";
    return {ivan, anna, ivan2};
}

std::string BuildMimeLetter(const MimeLetter& l) {
    std::string s;
    // A header with an empty value is left out, so a letter without a sender or date simply lacks
    // that line.
    auto header = [&](const char* name, const std::string& value) {
        if (!value.empty())
            s += std::string(name) + ": " + value + "\r\n";
    };
    header("From", ToCp1251(l.from));
    header("Sender", ToCp1251(l.sender));
    header("Subject", ToCp1251(l.subject));
    header("Date", l.date);
    header("MIME-Version", "1.0");
    char flags[16];
    // Upper-case hex without a prefix: 0x00400000 becomes "400000". Flags of 0 give "0", which is
    // not empty, so this header is present in every letter. Eight digits and the closing zero fit
    // the buffer.
    std::snprintf(flags, sizeof flags, "%X", l.flags);
    header("X-OVTP-Version", "1");
    header("X-OVTP-Flags", flags);
    if (l.multichatType) {
        char type[16];
        std::snprintf(type, sizeof type, "%X", *l.multichatType);
        header("X-OVTP-Multichat-Type", type);
    }
    // A single part goes straight under the main headers unless multipart is asked for. No parts
    // at all also lead here and give just the closing boundary, so front() below is reached only
    // with exactly one part.
    if (l.multipart || l.parts.size() != 1) {
        header("Content-Type", "multipart/alternative; boundary=" + l.boundary);
        s += "\r\n";
        for (const auto& p : l.parts) {
            s += "--" + l.boundary + "\r\n";
            s += "Content-Type: " + p.contentType + "\r\n";
            if (!p.transferEncoding.empty())
                s += "Content-Transfer-Encoding: " + p.transferEncoding + "\r\n";
            // In MIME the CRLF before a boundary belongs to the boundary, so the one after the
            // body does not change the part's content. The boundary text must not occur inside a
            // body.
            s += "\r\n" + p.body + "\r\n";
        }
        s += "--" + l.boundary + "--\r\n";
        return s;
    }
    const MimePart& p = l.parts.front();
    header("Content-Type", p.contentType);
    header("Content-Transfer-Encoding", p.transferEncoding);
    s += "\r\n" + p.body;
    return s;
}

MimeLetter TextLetter(std::u16string from, std::u16string text, uint32_t flags) {
    MimeLetter l;
    l.from = std::move(from);
    l.flags = flags;
    MimePart p;
    // kAuth counts as 8-bit too, because AuthRequestLetter passes in text that is already base64
    // and has to reach the body as it is. Flags of kRich or kMultichat alone take the UTF-16
    // branch.
    if (flags & (flag::kCp1251 | flag::kAuth)) {
        p.contentType = "text/plain; charset=windows-1251";
        p.transferEncoding = "8bit";
        p.body = ToCp1251(text);
    } else {
        p.contentType = "text/plain; charset=UTF-16LE";
        p.transferEncoding = "base64";
        p.body = WrapBase64Lines(Base64Encode(Utf16LeBytes(text)));
    }
    l.parts.push_back(p);
    return l;
}

// Makes a MIME encoded word. It is pure ASCII, so the cp1251 conversion in BuildMimeLetter leaves
// it unchanged. The title "Hi" is the bytes 48 00 69 00 and gives "=?UTF-16LE?B?SABpAA==?=".
std::u16string EncodedTitleSubject(std::u16string_view title) {
    return u"=?UTF-16LE?B?" + Widen(Base64Encode(Utf16LeBytes(title))) + u"?=";
}

MimePart MembersXmlPart(const std::vector<std::string>& ids) {
    MimePart p;
    p.contentType = "application/x-ovtp+xml";
    p.body = "<members>";
    for (const auto& id : ids) p.body += "<member id=\"" + id + "\"/>";
    p.body += "</members>";
    return p;
}

MimeLetter MultichatLetter(std::u16string conference, std::u16string sender, std::u16string title,
                           uint32_t type, std::u16string text,
                           const std::vector<std::string>& members) {
    MimeLetter l = TextLetter(std::move(conference), std::move(text), flag::kMultichat);
    l.sender = std::move(sender);
    l.subject = EncodedTitleSubject(title);
    l.multichatType = type;
    // Only type 3 adds the member list as a second part. For other types the members argument is
    // ignored and the letter keeps its single text part.
    if (type == 3) {
        l.multipart = true;
        l.parts.push_back(MembersXmlPart(members));
    }
    return l;
}

MimeLetter AuthRequestLetter(std::u16string from, std::u16string nick, std::u16string text) {
    Writer list;
    // The same packed form as in BuildIncomingMessage, here with the count fixed at 2 and both
    // texts in UTF-16.
    list.U32(2).LpsUtf16(nick).LpsUtf16(text);
    const std::string block = Base64Encode(list.str());
    // Base64 is ASCII, so widening it character by character and converting it to cp1251 in
    // TextLetter gives back the same bytes.
    return TextLetter(std::move(from), std::u16string(block.begin(), block.end()), flag::kAuth);
}

MimeLetter RichTextLetter(std::u16string from, std::u16string text, const RichPart& rich) {
    MimeLetter l = TextLetter(std::move(from), std::move(text), flag::kRich);
    l.multipart = true;
    MimePart p;
    p.contentType = "application/x-ovtp-rtf";
    p.transferEncoding = "base64";
    // EncodeRichPart already ends in base64, so the part only names that transfer encoding;
    // encoding again would leave base64 text after the reader's one decoding.
    p.body = EncodeRichPart(rich);
    l.parts.push_back(p);
    return l;
}

// The letter is the finished text from BuildMimeLetter, sent as 8-bit data behind its id. The id
// is the one a client returns in the body that DecodeLetterAck reads.
Bytes BuildOfflineLetter(uint64_t letterId, const std::string& letter) {
    return Writer().U64(letterId).Lps(letter).bytes();
}

Bytes BuildMailNotice(uint32_t leading, std::u16string from, std::u16string subject,
                      uint64_t letterId) {
    return Writer().U32(leading).LpsCp1251(from).LpsCp1251(subject).U64(letterId).bytes();
}

Bytes BuildServerNotice(uint64_t value) {
    return Writer().U64(value).bytes();
}

Bytes BuildWord(uint32_t value) {
    return Writer().U32(value).bytes();
}

// The reason is 8-bit text; the client reads it in its ANSI code page, which
// for this network's users is 1251.
Bytes BuildLoginRejected(std::u16string_view reason) {
    return Writer().LpsCp1251(reason).bytes();
}

}  // namespace peers::ovtp
