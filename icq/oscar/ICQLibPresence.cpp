// The account's own presence and status text, and the presence answers that
// concern single contacts: the off-line notice and the automatic replies.
#include <algorithm>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/ICQType2Message.h"
#include "icq/oscar/MessageCapabilities.h"
#include "icq/oscar/MessageSizeLimit.h"
#include "icq/oscar/RendezvousBlock.h"
#include "icq/oscar/TLVPack.h"

using namespace oscar;

namespace {

constexpr std::uint32_t kStatusWireBits = 0x10020000;
constexpr std::uint8_t kPrivacyAllButInvisibleList = 4;
constexpr std::size_t kStatusTextLimit = 250;
constexpr std::size_t kDirectBlockSize = 37;
// This client takes no direct connections; the cookie only has to stay the same.
constexpr std::uint32_t kDirectCookie = 0x5643A71Eu;
constexpr unsigned char kOutgoingCookieByte = 0xAB;
constexpr std::int32_t kLastStatusIndex = 32;

OscarBytes DirectConnectionBlock() {
    OscarBytes block(kDirectBlockSize, 0);
    block[8] = 4;
    PutU16BE(block.data() + 9, 9);
    PutU32BE(block.data() + 11, kDirectCookie);
    PutU32BE(block.data() + 15, 0x00000BF5);
    PutU32BE(block.data() + 19, 3);
    return block;
}

// The longest head of text within limit bytes that does not end inside a
// UTF-8 sequence.
std::size_t CutAtCharacter(const std::string& text, std::size_t limit) {
    if (text.size() <= limit) {
        return text.size();
    }
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        --cut;
    }
    return cut;
}

// The head of a (4,0x0B) answer: channel 2, the sender and reason 3. The
// sender goes to contactUin and the type-2 message's offset to messageAt.
bool ReadAnswerHead(const OscarBytes& data, std::string* contactUin, std::size_t* messageAt) {
    if (data.size() <= 10 || data[9] != 2) {
        return false;
    }
    std::size_t length = data[10];
    if (data.size() < length + 14) {
        return false;
    }
    *contactUin = GetString(data.data() + 11, length);
    if (data[12 + length] != 3 || !ICQLib::IsValidUIN(*contactUin)) {
        return false;
    }
    *messageAt = 13 + length;
    return true;
}

}  // namespace

int ICQLib::SendStatus(std::uint32_t flags, std::uint8_t extra) {
    std::uint8_t wanted =
        (flags & kStatusInvisible) != 0 ? kPrivacyVisibleListOnly : kPrivacyAllButInvisibleList;
    if (privacyMode != wanted) {
        SetPrivacyMode(wanted);
    }
    // The offline marker is this client's own value: the server would take
    // it for a status bit.
    flags &= ~kOfflineStatusFlags;
    TLVPack pack;
    pack.fields.push_back(TLVField(flags | kStatusWireBits, 6));
    if (extra != 0) {
        pack.fields.push_back(TLVField(std::uint16_t{0}, 8));
    }
    OscarBytes direct = DirectConnectionBlock();
    pack.fields.push_back(TLVField(&direct, 0x0C));
    if (extra != 0) {
        pack.fields.push_back(TLVField(std::uint16_t{0}, 0x1F));
    }
    OscarBytes data;
    if (!pack.Write(data, 0) || SendSnac(1, 0x1E, nullptr, &data) != OscarResult::Ok) {
        return 0;
    }
    m_sentStatusFlags.store(flags);
    return 1;
}

int ICQLib::ChangeStatus(std::uint32_t flags) {
    if (!SendStatus(flags, 0)) {
        return 0;
    }
    statusFlags = flags;
    return 1;
}

int ICQLib::SendStatusMessage(std::string moodId, std::string title, std::string text) {
    if (moodId.size() > 0xFF) {
        return 0;
    }
    std::string s = title + " " + text;
    // Cut on a character boundary: half a UTF-8 sequence would spoil the
    // whole text at the other end.
    s.resize(CutAtCharacter(s, kStatusTextLimit));
    std::size_t c = s.size();
    OscarBytes items(12 + c + moodId.size(), 0);
    unsigned char* p = items.data();
    PutU16BE(p, 0x0002);
    p[2] = 0x04;
    p[3] = static_cast<unsigned char>(c + 4);
    PutU16BE(p + 4, static_cast<std::uint16_t>(c));
    std::copy(s.begin(), s.end(), p + 6);
    PutU16BE(p + 8 + c, 0x000E);
    p[11 + c] = static_cast<unsigned char>(moodId.size());
    std::copy(moodId.begin(), moodId.end(), p + 12 + c);
    OscarBytes data;
    if (!TLVField(&items, 0x1D).Write(data, 0)) {
        return 0;
    }
    return SendSnac(1, 0x1E, nullptr, &data) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::ParseUserOffline(std::string* contactUin, const OscarBytes& data) {
    if (data.empty() || data.size() < std::size_t{data[0]} + 1) {
        return 0;
    }
    std::string sender = GetString(data.data() + 1, data[0]);
    if (!IsValidUIN(sender)) {
        return 0;
    }
    *contactUin = std::move(sender);
    return 1;
}

int ICQLib::ParseAutoMessageReply(ICQLibMsg* message, std::uint8_t* type, const OscarBytes& data) {
    message->time = Clock().Now();
    std::size_t messageAt = 0;
    if (!ReadAnswerHead(data, &message->uin, &messageAt)) {
        return 0;
    }
    ICQType2Message reply;
    if (!reply.Read(data, messageAt)) {
        return 0;
    }
    *type = reply.type;
    if (reply.type < IcqMessageType::FirstAutoRequest ||
        reply.type > IcqMessageType::LastAutoRequest) {
        return 0;
    }
    message->text = reply.text;
    message->kind = IsUtf8CapabilityText(reply.capability) ? 3 : 1;
    // Kept with the contact's entry: no longer than a message.
    oscar::CutToMessageSize(message->text, message->kind);
    message->foregroundColour = reply.foreground;
    message->backgroundColour = reply.background;
    return 1;
}

void ICQLib::RequestStatusMessage(std::string contactUin) {
    BaseOutgoingMsg out;
    std::fill_n(out.cookie, kCookieSize, kOutgoingCookieByte);
    out.channel = IcbmChannel::Rendezvous;
    out.uin = contactUin;
    RendezvousBlock block;
    std::copy_n(out.cookie, kCookieSize, block.data.cookie);
    std::copy_n(kServerRelayCapability, kCapabilitySize, block.data.capability);
    ICQType2Message& query = block.data.message;
    query.version = 9;
    query.type = IcqMessageType::Plugin;
    std::copy_n(kStatusPluginId, kPluginIdSize, query.pluginId);
    query.functionId = kStatusPluginFunction;
    query.pluginName = kStatusPluginName;
    query.pluginText = std::string(kStatusQueryHead) + uin + kStatusQueryTail;
    OscarBytes data;
    if (block.WriteTLV(&out.tlvs) && out.Write(data, 0)) {
        SendSnac(4, 6, nullptr, &data);
    }
}

int ICQLib::ParseStatusMessageReply(std::string* contactUin, std::string*, std::string*,
                                    std::string*, const OscarBytes& data) {
    std::size_t messageAt = 0;
    if (!ReadAnswerHead(data, contactUin, &messageAt)) {
        return 0;
    }
    ICQType2Message reply;
    if (!reply.Read(data, messageAt) || !reply.ParseStatusReply()) {
        return 0;
    }
    return reply.index <= kLastStatusIndex ? 1 : 0;
}

int ICQLib::DiscardNextSnac() {
    SNACData anything;
    return ReceiveSnac(anything);
}
