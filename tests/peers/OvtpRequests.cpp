/*
 * Turns the body of a client packet into a struct of its fields, or into an error text when the
 * bytes depart from the expected layout. Each decoder walks one Reader from front to back in wire
 * order, stops at the first read that fails and accepts no bytes left over. The login and status
 * decoders judge values only after the whole layout has been read. CheckClientBody picks the
 * decoder by message code and passes on just the error, where an empty string means that the body
 * fits. No state outlives a call.
 */
#include "tests/peers/OvtpRequests.h"

#include <array>

#include "imcore/ChatMessage.h"

namespace peers::ovtp {
namespace {

// The value stays unset, so the result tests false. The reason must not be empty: CheckClientBody
// looks at the error alone and would take an empty one for a good body.
template <typename T>
Decoded<T> Fail(std::string why) {
    Decoded<T> d;
    d.error = std::move(why);
    return d;
}

template <typename T>
Decoded<T> Ok(T v) {
    Decoded<T> d;
    d.value = std::move(v);
    return d;
}

// Gives an empty string at the end of the body, so callers use the result both as the test and as
// the error text. With 3 bytes left it is "3 bytes after the last field".
std::string Trailing(const Reader& r) {
    return r.AtEnd() ? "" : std::to_string(r.Left()) + " bytes after the last field";
}

// Packed list of exactly two UTF-16 texts: an LPS of base64(count, LPS, LPS).
bool ReadPackedPair(Reader& r, std::u16string& first, std::u16string& second, std::string& why) {
    // Three layers come off in turn: the LPS gives base64 text, that decodes to a count and
    // entries, and the entries are UTF-16 bytes. The comma in each failing return sets the reason
    // first and then yields false. Both outputs are written only after every check, so a failure
    // leaves them alone.
    std::string packed;
    if (!r.Lps(packed))
        return why = "packed list LPS missing", false;
    auto decoded = Base64Decode(packed);
    if (!decoded)
        return why = "packed list is not base64", false;
    auto entries = ParseLpsListBytes(*decoded);
    if (!entries)
        return why = "packed list does not hold count + LPS entries", false;
    if (entries->size() != 2)
        return why = "packed list holds " + std::to_string(entries->size()) + " entries, not 2",
               false;
    // A UTF-16 unit takes two bytes, so an entry of 5 bytes cannot be text.
    for (const auto& e : *entries)
        if (e.size() % 2)
            return why = "packed list entry is not UTF-16", false;
    first = FromUtf16LeBytes((*entries)[0]);
    second = FromUtf16LeBytes((*entries)[1]);
    return true;
}

}  // namespace

// Login, password and extension stay as the bytes that were sent; the client identification,
// language and display name are converted from cp1251 to wide text.
Decoded<LoginRequest> DecodeLogin(const Bytes& body) {
    Reader r(body);
    LoginRequest l;
    if (!r.Lps(l.login))
        return Fail<LoginRequest>("login LPS");
    if (!r.Lps(l.password))
        return Fail<LoginRequest>("password LPS");
    if (!r.U32(l.status))
        return Fail<LoginRequest>("status word");
    if (!r.LpsCp1251(l.clientId))
        return Fail<LoginRequest>("client identification LPS");
    if (!r.LpsCp1251(l.language))
        return Fail<LoginRequest>("language LPS");
    if (!r.U32(l.constant16) || !r.U32(l.constant1))
        return Fail<LoginRequest>("constant words");
    if (!r.Lps(l.extension))
        return Fail<LoginRequest>("extension LPS");
    if (!r.LpsCp1251(l.displayName))
        return Fail<LoginRequest>("display name LPS");
    if (auto t = Trailing(r); !t.empty())
        return Fail<LoginRequest>(t);
    // Sizes count bytes, not characters: 127 passes, 0 and 128 do not.
    if (l.login.empty() || l.login.size() > 127)
        return Fail<LoginRequest>("login length out of 1..127");
    if (l.password.empty() || l.password.size() > 63)
        return Fail<LoginRequest>("password length out of 1..63");
    if (l.status != 0xFFFFFFFFu)
        return Fail<LoginRequest>("status word is not 0xFFFFFFFF");
    if (l.constant16 != 16 || l.constant1 != 1)
        return Fail<LoginRequest>("constants are not 16, 1");
    if (l.extension != "geo-list")
        return Fail<LoginRequest>("extension is not \"geo-list\"");
    return Ok(std::move(l));
}

// The flags word settles the shape of the rest. With flags 0 the body is flags, recipient, text
// and a zero word; with 0x80 a rich-text LPS takes the place of the zero word.
Decoded<ChatRequest> DecodeChatMessage(const Bytes& body) {
    Reader r(body);
    ChatRequest m;
    if (!r.U32(m.flags))
        return Fail<ChatRequest>("flags word");
    if (!r.LpsCp1251(m.recipient))
        return Fail<ChatRequest>("recipient LPS");
    if (m.recipient.empty())
        return Fail<ChatRequest>("empty recipient");
    // Together these bits give 0x0008448C. A bit outside them, such as kOffline (0x1), fails the
    // message even if its fields are well formed.
    constexpr uint32_t kSendable = flag::kAuthRequest | flag::kTyping | flag::kWakeUp | flag::kRich;
    if (m.flags & ~kSendable)
        return Fail<ChatRequest>("flag bits a chat message never carries");
    // The three bits of the mask go together: 0x8 or 0x4 alone is refused, while none of them or
    // the full 0x0008000C passes.
    if ((m.flags & flag::kAuthRequest) && (m.flags & flag::kAuthRequest) != flag::kAuthRequest)
        return Fail<ChatRequest>("authorisation bits not all of 0x0008000C");
    // The authorisation request of the add-contact road carries a packed
    // nickname/text pair in the text field; every other message (even one with
    // the authorisation bits, which then also carries rich text) a UTF-16 text.
    bool packed = (m.flags & flag::kAuth) && !(m.flags & flag::kRich);
    // After the check above, kAuth means that the full mask is set. Flags 0x0008000C lead to the
    // packed pair, 0x0008008C to a plain text followed by rich text.
    if (packed) {
        std::string why;
        if (!ReadPackedPair(r, m.authNick, m.authText, why))
            return Fail<ChatRequest>("authorisation block: " + why);
        m.hasAuthBlock = true;
    } else if (!r.LpsUtf16(m.text)) {
        return Fail<ChatRequest>("text LPS (UTF-16)");
    }
    if (m.flags & flag::kRich) {
        if (!r.LpsCp1251(m.rtf))
            return Fail<ChatRequest>("rich-text LPS");
        // An empty LPS is the same zero word as the empty slot below, so the bit would announce
        // rich text that is not there.
        if (m.rtf.empty())
            return Fail<ChatRequest>("rich-text bit set but rich text empty");
    } else {
        // Starts at 1 so that only a zero really read from the body passes. A body that ends right
        // after the text is refused.
        uint32_t slot = 1;
        if (!r.U32(slot) || slot != 0)
            return Fail<ChatRequest>("empty rich-text slot (uint32 0) missing");
    }
    if (auto t = Trailing(r); !t.empty())
        return Fail<ChatRequest>(t);
    return Ok(std::move(m));
}

// Only flags of 0 are accepted, and there is no rich-text slot: a zero word after the text would
// count as trailing bytes.
Decoded<SmsRequest> DecodeSms(const Bytes& body) {
    Reader r(body);
    SmsRequest s;
    uint32_t flags = 1;
    if (!r.U32(flags))
        return Fail<SmsRequest>("flags word");
    if (flags != 0)
        return Fail<SmsRequest>("flags are not 0");
    if (!r.LpsCp1251(s.phone))
        return Fail<SmsRequest>("phone LPS");
    if (!r.LpsUtf16(s.text))
        return Fail<SmsRequest>("text LPS (UTF-16)");
    if (auto t = Trailing(r); !t.empty())
        return Fail<SmsRequest>(t);
    return Ok(std::move(s));
}

Decoded<AddContactRequest> DecodeAddContact(const Bytes& body) {
    Reader r(body);
    AddContactRequest a;
    if (!r.U32(a.flags) || !r.U32(a.groupId))
        return Fail<AddContactRequest>("flags or group word");
    if (!r.Lps(a.address))
        return Fail<AddContactRequest>("address LPS");
    if (!r.LpsUtf16(a.nickname))
        return Fail<AddContactRequest>("nickname LPS (UTF-16)");
    if (!r.Lps(a.phones))
        return Fail<AddContactRequest>("phones LPS");
    // A conference carries an empty LPS (uint32 0) where a contact carries the
    // packed login/text pair.
    uint32_t peek = 0;
    // Looks at the next word through a copy, so r still stands before it. ReadPackedPair needs
    // that same word as the length of its LPS and would start four bytes too late if r had read
    // it.
    Reader probe = r;
    if (!probe.U32(peek))
        return Fail<AddContactRequest>("authorisation field");
    if (peek == 0) {
        // Moves r past the zero word that only the copy has read. Without this the trailing word
        // would take that zero and the real one would be left over.
        r.U32(peek);
    } else {
        std::string why;
        if (!ReadPackedPair(r, a.ownLogin, a.authText, why))
            return Fail<AddContactRequest>("authorisation block: " + why);
        a.hasAuthBlock = true;
    }
    // Bit 0x80 marks a conference here and has nothing to do with kRich of the message flags.
    // Flags 0x80 with a zero word pass, flags 0 with a packed pair pass, and the two mixed forms
    // fail.
    if ((a.flags & 0x80) && a.hasAuthBlock)
        return Fail<AddContactRequest>("conference with an authorisation block");
    if (!(a.flags & 0x80) && !a.hasAuthBlock)
        return Fail<AddContactRequest>("contact without an authorisation block");
    if (!r.U32(a.trailing))
        return Fail<AddContactRequest>("trailing word");
    if (auto t = Trailing(r); !t.empty())
        return Fail<AddContactRequest>(t);
    return Ok(std::move(a));
}

// Unlike an added contact, this body starts with the contact's id and has neither an authorisation
// field nor a trailing word, so the phones must end it.
Decoded<ModifyContactRequest> DecodeModifyContact(const Bytes& body) {
    Reader r(body);
    ModifyContactRequest m;
    if (!r.U32(m.contactId) || !r.U32(m.flags) || !r.U32(m.groupId))
        return Fail<ModifyContactRequest>("id, flags or group word");
    if (!r.Lps(m.address))
        return Fail<ModifyContactRequest>("address LPS");
    if (!r.LpsUtf16(m.nickname))
        return Fail<ModifyContactRequest>("nickname LPS (UTF-16)");
    if (!r.Lps(m.phones))
        return Fail<ModifyContactRequest>("phones LPS");
    if (auto t = Trailing(r); !t.empty())
        return Fail<ModifyContactRequest>(t);
    return Ok(std::move(m));
}

// An empty address passes, since only the layout is checked.
Decoded<std::string> DecodeAuthorize(const Bytes& body) {
    Reader r(body);
    std::string address;
    if (!r.Lps(address))
        return Fail<std::string>("address LPS");
    if (auto t = Trailing(r); !t.empty())
        return Fail<std::string>(t);
    return Ok(std::move(address));
}

Decoded<StatusRequest> DecodeOwnStatus(const Bytes& body) {
    Reader r(body);
    StatusRequest s;
    if (!r.U32(s.status))
        return Fail<StatusRequest>("status word");
    if (!r.Lps(s.uri))
        return Fail<StatusRequest>("status uri LPS");
    if (!r.LpsUtf16(s.title))
        return Fail<StatusRequest>("status title LPS (UTF-16)");
    if (!r.LpsUtf16(s.description))
        return Fail<StatusRequest>("status description LPS (UTF-16)");
    if (!r.U32(s.features))
        return Fail<StatusRequest>("features word");
    if (auto t = Trailing(r); !t.empty())
        return Fail<StatusRequest>(t);
    // The high bit counts only together with 1: 0x80000001 passes, 3 and 0x80000000 do not.
    if (s.status != 0 && s.status != 1 && s.status != 2 && s.status != 0x80000001u)
        return Fail<StatusRequest>("status code not one of 0, 1, 2, 0x80000001");
    if (s.features != 0xFFFFFFFFu)
        return Fail<StatusRequest>("features word is not 0xFFFFFFFF");
    return Ok(std::move(s));
}

Decoded<std::u16string> DecodeMicroblog(const Bytes& body) {
    Reader r(body);
    uint32_t one = 0;
    std::u16string text;
    // A body too short for the word and one with another value give the same error.
    if (!r.U32(one) || one != 1)
        return Fail<std::u16string>("leading word is not 1");
    if (!r.LpsUtf16(text))
        return Fail<std::u16string>("text LPS (UTF-16)");
    if (auto t = Trailing(r); !t.empty())
        return Fail<std::u16string>(t);
    return Ok(std::move(text));
}

Decoded<SearchRequest> DecodeSearch(const Bytes& body) {
    // Field ids in the order they must come; each at most once.
    static constexpr std::array<uint32_t, 14> kOrder = {0, 1,  2,  3,  4,  5,  7,
                                                        8, 15, 11, 14, 13, 12, 9};
    // The body is a run of id and value pairs without a count, so it is read until the bytes end.
    // An empty body never enters the loop and fails for want of field 9.
    Reader r(body);
    SearchRequest q;
    // The first place in kOrder that a coming field may still take. It moves past each field
    // found, so fields can be left out but not repeated or sent back to front: after field 15
    // (place 8) it is 9, and a later field 8 (place 7) is no longer found.
    size_t next = 0;
    bool sawNine = false;
    while (!r.AtEnd()) {
        // Field 9 is last in kOrder, so the search below would refuse a further field as well;
        // this test gives that case its own error.
        if (sawNine)
            return Fail<SearchRequest>("field after the closing field 9");
        uint32_t id = 0;
        if (!r.U32(id))
            return Fail<SearchRequest>("field id word");
        size_t at = next;
        while (at < kOrder.size() && kOrder[at] != id) ++at;
        if (at == kOrder.size())
            return Fail<SearchRequest>("field " + std::to_string(id) +
                                       " unknown, repeated or out of order");
        next = at + 1;
        std::u16string value;
        // The encoding hangs on the id alone, so it must be settled before the value is read.
        bool wide = id >= 2 && id <= 4;
        if (!(wide ? r.LpsUtf16(value) : r.LpsCp1251(value)))
            return Fail<SearchRequest>("value of field " + std::to_string(id));
        if (id == 9) {
            sawNine = true;
            if (value != u" ")
                return Fail<SearchRequest>("field 9 is not the single blank");
        } else if (value.empty() && id != 5) {
            // Field 5 may come with an empty value; any other field without a value has to be left
            // out altogether.
            return Fail<SearchRequest>("empty field " + std::to_string(id) + " sent");
        }
        q[id] = value;
    }
    if (!sawNine)
        return Fail<SearchRequest>("closing field 9 missing");
    if (q.count(0) != q.count(1))
        return Fail<SearchRequest>("fields 0 and 1 must come together");
    // The order itself allows 11 after 15, so the ban on having both needs its own test.
    if (q.count(11) && q.count(15))
        return Fail<SearchRequest>("field 11 sent beside field 15");
    return Ok(std::move(q));
}

Decoded<ReceiptRequest> DecodeReceipt(const Bytes& body) {
    Reader r(body);
    ReceiptRequest rr;
    if (!r.Lps(rr.sender))
        return Fail<ReceiptRequest>("sender LPS");
    if (!r.U32(rr.messageId))
        return Fail<ReceiptRequest>("message id word");
    if (auto t = Trailing(r); !t.empty())
        return Fail<ReceiptRequest>(t);
    return Ok(std::move(rr));
}

// Exactly 8 bytes fit: 7 fail the read and 9 leave one over.
Decoded<uint64_t> DecodeLetterAck(const Bytes& body) {
    Reader r(body);
    uint64_t id = 0;
    if (!r.U64(id))
        return Fail<uint64_t>("8-byte letter id");
    if (auto t = Trailing(r); !t.empty())
        return Fail<uint64_t>(t);
    return Ok(id);
}

// The decoded fields are dropped and only the error is returned. A code without a case, such as
// kLoginOk, gets an error whatever its body holds, so a new client message needs a case here as
// well as a decoder.
std::string CheckClientBody(uint32_t c, const Bytes& body) {
    switch (c) {
        case code::kHello:
        case code::kKeepAlive:
            return body.empty() ? "" : "body must be empty";
        case code::kLogin:
            return DecodeLogin(body).error;
        case code::kChatMessage:
            return DecodeChatMessage(body).error;
        case code::kSms:
            return DecodeSms(body).error;
        case code::kAddContact:
            return DecodeAddContact(body).error;
        case code::kModifyContact:
            return DecodeModifyContact(body).error;
        case code::kAuthorize:
            return DecodeAuthorize(body).error;
        case code::kOwnStatus:
            return DecodeOwnStatus(body).error;
        case code::kMicroblog:
            return DecodeMicroblog(body).error;
        case code::kSearch:
            return DecodeSearch(body).error;
        case code::kReceipt:
            return DecodeReceipt(body).error;
        case code::kLetterAck:
            return DecodeLetterAck(body).error;
        default:
            return "message code the client never sends";
    }
}

}  // namespace peers::ovtp
