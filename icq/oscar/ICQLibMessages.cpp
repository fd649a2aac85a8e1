/*
 * Turns outgoing texts into SNACs of family 4 and received ones back into an ICQLibMsg. Both kinds
 * of send meet in SendMessageSnac, which picks a channel-1 or channel-2 body, wraps it in one
 * envelope and hands it to SendSnac. Received data is sorted by the envelope's channel; a result
 * of 1 means there is a message to show, while requests and notices leave through callbacks and
 * give 0. The privacy checks at the end decide which senders get an acknowledgement or an
 * automatic reply.
 */
#include <algorithm>
#include <cstring>

#include "icq/oscar/Channel1Message.h"
#include "icq/oscar/Channel4Message.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MessageCapabilities.h"
#include "icq/oscar/MessageEnvelope.h"
#include "icq/oscar/MessageSizeLimit.h"
#include "icq/oscar/RendezvousBlock.h"

using namespace oscar;

namespace {

// Fills the whole cookie, so outgoing messages all carry the same one; what tells two sends apart
// is the request id from SendMessageSnac.
constexpr unsigned char kOutgoingCookieByte = 0xAB;
constexpr unsigned char kRendezvousCookieByte = 0x59;
// Its bytes, lowest first, are 7F 00 00 01, which is 127.0.0.1.
constexpr std::uint32_t kLoopbackAddress = 0x0100007F;
constexpr std::uint16_t kRendezvousPort = 0x220C;
constexpr std::uint16_t kUtf16Subset = 0x0020;
constexpr std::uint16_t kReasonChannelData = 3;
constexpr std::uint16_t kTlvServerAcknowledgement = 0x0003;

// The channel-1 charset that each text kind goes out with.
constexpr std::uint16_t kCharsetOfKind[] = {0, 3, 2, 3};

namespace TextKind {
// These values index kCharsetOfKind. Kind 1 has no name here but is valid too: it is sent with
// charset 3 and is given to received channel-2 texts without the UTF-8 mark.
constexpr std::int32_t SystemCodePage = 0;
constexpr std::int32_t Utf16 = 2;
constexpr std::int32_t Utf8 = 3;
}  // namespace TextKind

// SendType2Response relies on this range before it turns a type into an index of awayMessages.
bool IsAutoRequest(std::uint8_t type) {
    return type >= IcqMessageType::FirstAutoRequest && type <= IcqMessageType::LastAutoRequest;
}

// Channel-4 types whose text holds fields split by 0xFE, the last of them
// being what is shown.
bool HasFieldSeparators(std::uint8_t type) {
    switch (type) {
        case 4:
        case 6:
        case 7:
        case 8:
        case 9:
        case 12:
        case 13:
        case 14:
            return true;
        default:
            return false;
    }
}

// Without a separator the whole text is returned, and a text that ends in one gives an empty
// string. For example, "a", 0xFE, "b", 0xFE, "hello" gives "hello".
std::string AfterLastSeparator(const std::string& text) {
    std::size_t at = text.rfind('\xFE');
    return at == std::string::npos ? text : text.substr(at + 1);
}

// message.kind must be 0 to 3, since it indexes the charset table unchecked; SendMessageSnac makes
// sure of that first.
bool ChannelOneBody(const ICQLib::ICQLibMsg& message, BaseOutgoingMsg& out) {
    Channel1Message body;
    body.charset = kCharsetOfKind[message.kind];
    // UTF-16 has a fixed subset whatever the message says; the other kinds keep the message's own.
    body.subset = message.kind == TextKind::Utf16 ? kUtf16Subset : message.subset;
    body.text = message.text;
    out.channel = IcbmChannel::PlainText;
    return body.WriteTLV(&out.tlvs);
}

// Reached only for UTF-8 texts to contacts in the list. Unlike the channel-1 body, this one
// carries the message's colours.
bool ChannelTwoBody(const ICQLib::ICQLibMsg& message, BaseOutgoingMsg& out) {
    RendezvousBlock block;
    RendezvousData& d = block.data;
    d.messageType = 0;
    std::fill_n(d.cookie, kCookieSize, kRendezvousCookieByte);
    std::copy_n(kServerRelayCapability, kCapabilitySize, d.capability);
    d.address = kLoopbackAddress;
    d.port = kRendezvousPort;
    d.message.version = 8;
    d.message.type = IcqMessageType::PlainText;
    d.message.priority = 1;
    d.message.text = message.text;
    d.message.foreground = message.foregroundColour;
    d.message.background = message.backgroundColour;
    // Marks the text as UTF-8; ReadRendezvousMessage looks for the same kind of mark to choose
    // between UTF-8 and kind 1.
    d.message.capability = kUtf8CapabilityText;
    out.channel = IcbmChannel::Rendezvous;
    return block.WriteTLV(&out.tlvs);
}

}  // namespace

// fg and bg may be null, which leaves the colour at its default; otherwise each must point to as
// many bytes as the colour field holds. They are copied in memory order, so the pointers need no
// alignment.
ICQLib::ICQLibMsg::ICQLibMsg(std::string peerUin, std::string body, std::int32_t textKind,
                             std::uint16_t textSubset, std::uint8_t stored, const unsigned char* fg,
                             const unsigned char* bg)
    : uin(std::move(peerUin)),
      text(std::move(body)),
      kind(textKind),
      subset(textSubset),
      offline(stored) {
    if (fg != nullptr) {
        std::memcpy(&foregroundColour, fg, sizeof foregroundColour);
    }
    if (bg != nullptr) {
        std::memcpy(&backgroundColour, bg, sizeof backgroundColour);
    }
}

int ICQLib::SendICBMMessage(ICQLibMsg message) {
    return SendMessageSnac(std::move(message), false, nullptr);
}

int ICQLib::SendAcknowledgedMessage(ICQLibMsg message, std::uint32_t* requestIdOut) {
    return SendMessageSnac(std::move(message), true, requestIdOut);
}

// Channel 2 needs both a UTF-8 text and a contact in the list. A UTF-16 text goes on channel 1
// even to a listed contact, and so does a UTF-8 text to a stranger.
bool ICQLib::GoesOnChannelOne(const ICQLibMsg& message) const {
    return message.kind != TextKind::Utf8 || FindContactIndexByUIN(message.uin) < 0;
}

// Refusals come before SendSnac, so a message that fails a check or cannot be built leaves nothing
// on the wire. The result is 1 when SendSnac reports Ok.
int ICQLib::SendMessageSnac(ICQLibMsg message, bool askAcknowledgement,
                            std::uint32_t* requestIdOut) {
    // Keeps the kind inside the four entries of kCharsetOfKind, which ChannelOneBody reads without
    // a check of its own.
    if (message.kind < TextKind::SystemCodePage || message.kind > TextKind::Utf8) {
        return 0;
    }
    bool inRoster = FindContactIndexByUIN(message.uin) >= 0;
    bool unicode = message.kind == TextKind::Utf16 || message.kind == TextKind::Utf8;
    const bool channelOne = GoesOnChannelOne(message);
    // A Unicode text for someone outside the list still has to reach a valid
    // UIN: it goes on channel 1, which the server also stores while the
    // contact is offline.
    if (!inRoster && unicode && !IsValidUIN(message.uin)) {
        return 0;
    }
    BaseOutgoingMsg out;
    std::fill_n(out.cookie, kCookieSize, kOutgoingCookieByte);
    out.uin = message.uin;
    bool built = channelOne ? ChannelOneBody(message, out) : ChannelTwoBody(message, out);
    // The field has no content: its presence alone is the request.
    if (built && askAcknowledgement) {
        const OscarBytes none;
        out.tlvs.push_back(TLVField(&none, kTlvServerAcknowledgement));
    }
    OscarBytes data;
    // A text too long for its length fields is refused whole rather than
    // sent with its length cut to the low bits.
    if (!built || !out.Write(data, 0)) {
        return 0;
    }
    return SendSnac(4, 6, requestIdOut, &data) == OscarResult::Ok ? 1 : 0;
}

// The body is an eight-byte zero cookie, the channel, a length byte, the UIN and the state. A
// six-digit UIN gives 8 + 3 + 6 + 2 = 19 bytes, with the state at offset 17.
int ICQLib::SendTypingNotification(std::string contactUin, std::uint16_t state) {
    if (contactUin.size() > kMaxUinLength) {
        return 0;
    }
    OscarBytes data(kCookieSize + 3 + contactUin.size() + 2, 0);
    unsigned char* p = data.data();
    PutU16BE(p + 8, IcbmChannel::PlainText);
    p[10] = static_cast<unsigned char>(contactUin.size());
    std::copy(contactUin.begin(), contactUin.end(), p + 11);
    PutU16BE(p + 11 + contactUin.size(), state);
    return SendSnac(4, 0x14, nullptr, &data) == OscarResult::Ok ? 1 : 0;
}

// Reads the layout that SendTypingNotification writes. The outputs are set only once every check
// has passed, so a result of 0 leaves them as they were.
int ICQLib::ParseTypingNotification(std::string* contactUin, std::uint16_t* state,
                                    const OscarBytes& data) {
    // Makes sure that the length byte at offset 10 exists before it is read.
    if (data.size() <= 12) {
        return 0;
    }
    std::size_t length = data[10];
    // 13 is the 11 bytes before the UIN plus the two of the state after it: a length of 6 needs at
    // least 19 bytes.
    if (data.size() < length + 13) {
        return 0;
    }
    std::string sender = GetString(data.data() + 11, length);
    if (!IsValidUIN(sender)) {
        return 0;
    }
    *contactUin = std::move(sender);
    *state = GetU16BE(data.data() + 11 + length);
    return 1;
}

// Cuts in one place for every channel, after the text and its kind are known, because the cut
// depends on both.
int ICQLib::ParseIncomingICBM(ICQLibMsg* message, const OscarBytes& data) {
    if (!ReadIncomingICBM(message, data)) {
        return 0;
    }
    message->m_cut = CutToMessageSize(message->text, message->kind);
    return 1;
}

// Fills message as it goes, so after a result of 0 some fields may already be set and must not be
// taken for a message.
int ICQLib::ReadIncomingICBM(ICQLibMsg* message, const OscarBytes& data) {
    message->time = Clock().Now();
    BaseIncomingMsg envelope;
    if (!envelope.Read(data, 0)) {
        return 0;
    }
    switch (envelope.channel) {
        case IcbmChannel::PlainText: {
            Channel1Message body;
            // Body starts with the arrival time and hands its time back after Read, so the arrival
            // time stands unless Read replaces it.
            body.time = message->time;
            if (!body.Read(&envelope.tlvs)) {
                return 0;
            }
            message->time = body.time;
            message->uin = envelope.uin;
            message->text = std::move(body.text);
            // The charset becomes the message kind unchanged, so anything above 3 is refused to
            // keep the kind in the range that sending accepts.
            if (!IsValidUIN(message->uin) || body.charset > 3) {
                return 0;
            }
            message->kind = body.charset;
            message->subset = body.subset;
            return 1;
        }
        case IcbmChannel::Rendezvous:
            return ReadRendezvousMessage(message, envelope);
        case IcbmChannel::IcqMessage:
            return ReadOldStyleMessage(message, envelope);
        default:
            return 0;
    }
}

// Only a plain text gives 1. An automatic request may cause an answer but still gives 0, so here 0
// can also mean that there is nothing to show.
int ICQLib::ReadRendezvousMessage(ICQLibMsg* message, const BaseIncomingMsg& envelope) {
    RendezvousBlock block;
    if (!block.Read(&envelope.tlvs)) {
        return 0;
    }
    message->uin = envelope.uin;
    if (!IsValidUIN(message->uin)) {
        return 0;
    }
    const ICQType2Message& inner = block.data.message;
    message->text = inner.text;
    if (inner.type == IcqMessageType::PlainText) {
        message->kind = IsUtf8CapabilityText(inner.capability) ? TextKind::Utf8 : 1;
        message->foregroundColour = inner.foreground;
        message->backgroundColour = inner.background;
        // Acknowledging reveals that we are on line: not to someone we hide from.
        if (!IsHiddenFrom(message->uin)) {
            OnType2AnswerDue(message->uin, envelope.cookie, IcqMessageType::PlainText);
        }
        return 1;
    }
    // Only those who may see us get the automatic reply, for the same reason.
    if (IsAutoRequest(inner.type) && MayAnswerAutoRequest(message->uin)) {
        OnType2AnswerDue(message->uin, envelope.cookie, inner.type);
    }
    return 0;
}

// Types 6, 7, 8 and 12 go to their own callbacks and give 0; other types come back as a message,
// with only the last field kept where the type has fields.
int ICQLib::ReadOldStyleMessage(ICQLibMsg* message, const BaseIncomingMsg& envelope) {
    Channel4Message body;
    if (!body.Read(&envelope.tlvs)) {
        return 0;
    }
    message->uin = envelope.uin;
    if (!IsValidUIN(message->uin)) {
        return 0;
    }
    message->text = HasFieldSeparators(body.type) ? AfterLastSeparator(body.text) : body.text;
    // A plain text is cut where every message is; what goes to a notice
    // callback, here.
    std::string notice = message->text;
    // Works on a copy, so message->text stays whole for the cut in ParseIncomingICBM, which also
    // records the result in m_cut.
    CutToMessageSize(notice, 1);
    switch (body.type) {
        case 6:
            OnAuthorizationRequest(message->uin, std::move(notice));
            return 0;
        // Types 7 and 8 share a callback and are told apart by its last argument, 0 or 1.
        case 7:
            OnAuthorizationReply(message->uin, std::move(notice), 0);
            return 0;
        case 8:
            OnAuthorizationReply(message->uin, std::move(notice), 1);
            return 0;
        case 12:
            OnAddedByUser(message->uin);
            return 0;
        default:
            return 1;
    }
}

// cookie must point to kCookieSize bytes; they are copied into the answer. For a type outside the
// automatic requests no text is set, and the answer is a bare acknowledgement.
int ICQLib::SendType2Response(std::string contactUin, const unsigned char* cookie,
                              std::uint8_t type) {
    if (!IsValidUIN(contactUin) || contactUin.size() > kMaxUinLength) {
        return 0;
    }
    ICQType2Message reply;
    reply.version = 9;
    reply.type = type;
    if (IsAutoRequest(type)) {
        reply.flags = 3;
        // FirstAutoRequest maps to entry 0; the range test above keeps the subtraction from going
        // below zero.
        reply.text = awayMessages[type - IcqMessageType::FirstAutoRequest];
    }
    OscarBytes data(kCookieSize + 3 + contactUin.size() + 2, 0);
    unsigned char* p = data.data();
    std::copy_n(cookie, kCookieSize, p);
    PutU16BE(p + 8, IcbmChannel::Rendezvous);
    p[10] = static_cast<unsigned char>(contactUin.size());
    std::copy(contactUin.begin(), contactUin.end(), p + 11);
    PutU16BE(p + 11 + contactUin.size(), kReasonChannelData);
    // The reply is written right behind the head, so the head must have its full size by now: with
    // a six-digit UIN it takes 19 bytes and the reply starts at offset 19.
    if (!reply.Write(data, data.size())) {
        return 0;
    }
    return SendSnac(4, 0x0B, nullptr, &data) == OscarResult::Ok ? 1 : 0;
}

// Asks for a contact's automatic text with an empty message whose type names the text wanted;
// RequestStatusMessage builds its query in the same way.
int ICQLib::RequestAutoMessage(std::string contactUin, std::uint8_t type) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    BaseOutgoingMsg out;
    std::fill_n(out.cookie, kCookieSize, kOutgoingCookieByte);
    out.channel = IcbmChannel::Rendezvous;
    out.uin = contactUin;
    RendezvousBlock block;
    // The block repeats the envelope's cookie, so that one has to be filled first.
    std::copy_n(out.cookie, kCookieSize, block.data.cookie);
    std::copy_n(kServerRelayCapability, kCapabilitySize, block.data.capability);
    block.data.message.version = 9;
    block.data.message.type = type;
    block.data.message.flags = 3;
    OscarBytes data;
    if (block.WriteTLV(&out.tlvs) && out.Write(data, 0)) {
        SendSnac(4, 6, nullptr, &data);
    }
    return 1;
}

// Either the invisible flag or the visible-list-only mode is enough to hide, and a place on the
// visible list overrides both. The flags are those last sent with success, which SendStatus
// stores, not a status still waiting to be sent.
bool ICQLib::IsHiddenFrom(const std::string& contactUin) const {
    bool invisible = (m_sentStatusFlags.load() & kStatusInvisible) != 0 ||
                     privacyMode == kPrivacyVisibleListOnly;
    return invisible && !IsListed(visibleList, contactUin);
}

// Stricter than IsHiddenFrom alone: while we are visible, a stranger's plain text is acknowledged,
// but the stranger's automatic request goes unanswered unless the UIN is in the contact list or
// the visible list.
bool ICQLib::MayAnswerAutoRequest(const std::string& contactUin) const {
    if (IsHiddenFrom(contactUin)) {
        return false;
    }
    return FindContactIndexByUIN(contactUin) >= 0 || IsListed(visibleList, contactUin);
}

// Compares the UIN strings exactly, so another spelling of the same number does not match. An
// empty list gives false.
bool ICQLib::IsListed(const ZENTO_CVector<SSIUINEntry>& list, const std::string& contactUin) {
    return std::any_of(list.begin(), list.end(),
                       [&](const SSIUINEntry& e) { return e.uin == contactUin; });
}
