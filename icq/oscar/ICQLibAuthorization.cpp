// Authorisation through the server-side list family: asking a contact,
// answering one, granting it in advance, and the notices the server brings.
#include <algorithm>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MessageSizeLimit.h"

using namespace oscar;

namespace {

// Reasons travel as UTF-8: a cut keeps whole characters.
constexpr std::int32_t kUtf8Kind = 3;
constexpr std::uint16_t kFutureAuthorization = 0x14;
constexpr std::uint16_t kAuthorizationRequest = 0x18;
constexpr std::uint16_t kAuthorizationReply = 0x1A;

// The UIN behind its length byte, then (when there is a flag) the flag
// byte, then the reason behind its 16-bit length and two zero bytes. Empty
// when a length field cannot hold its text.
OscarBytes AuthorizationBody(const std::string& contactUin, const std::string& reason,
                             const std::uint8_t* flag) {
    if (contactUin.size() > 0xFF || reason.size() > 0xFFFF) {
        return {};
    }
    OscarBytes out;
    out.push_back(static_cast<unsigned char>(contactUin.size()));
    out.insert(out.end(), contactUin.begin(), contactUin.end());
    if (flag != nullptr) {
        out.push_back(*flag);
    }
    out.push_back(static_cast<unsigned char>(reason.size() >> 8));
    out.push_back(static_cast<unsigned char>(reason.size()));
    out.insert(out.end(), reason.begin(), reason.end());
    out.push_back(0);
    out.push_back(0);
    return out;
}

// The counted UIN at the start of a notice: true when it is there and valid.
bool ReadNoticeUin(const OscarBytes& data, std::size_t minimumAfter, std::string* contactUin) {
    if (data.empty() || data.size() < std::size_t{data[0]} + minimumAfter) {
        return false;
    }
    *contactUin = GetString(data.data() + 1, data[0]);
    return true;
}

// The reason behind its 16-bit length at offset.
bool ReadReason(const OscarBytes& data, std::size_t offset, std::string* reason) {
    if (data.size() < offset + 2) {
        return false;
    }
    std::size_t length = GetU16BE(data.data() + offset);
    if (data.size() < offset + 2 + length) {
        return false;
    }
    *reason = GetString(data.data() + offset + 2, length);
    return true;
}

}  // namespace

int ICQLib::RequestAuthorization(std::string contactUin, std::string reason) {
    return IsValidUIN(contactUin) ? SendAuthorizationRequest(contactUin, reason) : 0;
}

int ICQLib::ReplyAuthorization(std::string contactUin, std::string reason, std::uint8_t accept) {
    return IsValidUIN(contactUin) ? SendAuthorizationReply(contactUin, reason, accept) : 0;
}

int ICQLib::GrantFutureAuthorization(std::string contactUin, std::string reason) {
    return IsValidUIN(contactUin) ? SendFutureAuthorization(contactUin, reason) : 0;
}

int ICQLib::SendAuthorizationRequest(std::string contactUin, std::string reason) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    OscarBytes data = AuthorizationBody(contactUin, reason, nullptr);
    if (data.empty()) {
        return 0;
    }
    return SendSnac(0x13, kAuthorizationRequest, nullptr, &data) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::SendAuthorizationReply(std::string contactUin, std::string reason,
                                   std::uint8_t accept) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    OscarBytes data = AuthorizationBody(contactUin, reason, &accept);
    if (data.empty()) {
        return 0;
    }
    return SendSnac(0x13, kAuthorizationReply, nullptr, &data) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::SendFutureAuthorization(std::string contactUin, std::string reason) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    OscarBytes data = AuthorizationBody(contactUin, reason, nullptr);
    if (data.empty()) {
        return 0;
    }
    return SendSnac(0x13, kFutureAuthorization, nullptr, &data) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::ParseAuthorizationRequest(std::string* contactUin, std::string* reason,
                                      const OscarBytes& data) {
    std::string sender;
    std::string text;
    if (!ReadNoticeUin(data, 1, &sender) || !IsValidUIN(sender) ||
        !ReadReason(data, 1 + sender.size(), &text)) {
        return 0;
    }
    // A stranger's reason is kept to ask again with: no longer than a message.
    oscar::CutToMessageSize(text, kUtf8Kind);
    *contactUin = std::move(sender);
    *reason = std::move(text);
    return 1;
}

int ICQLib::ParseAuthorizationReply(std::string* contactUin, std::string* reason,
                                    std::uint8_t* accept, const OscarBytes& data) {
    std::string sender;
    std::string text;
    if (!ReadNoticeUin(data, 2, &sender) || !IsValidUIN(sender) ||
        !ReadReason(data, 2 + sender.size(), &text)) {
        return 0;
    }
    oscar::CutToMessageSize(text, kUtf8Kind);
    *accept = data[1 + sender.size()];
    *contactUin = std::move(sender);
    *reason = std::move(text);
    return 1;
}

int ICQLib::ParseAddedNotice(std::string* contactUin, const OscarBytes& data) {
    std::string sender;
    if (!ReadNoticeUin(data, 1, &sender) || !IsValidUIN(sender)) {
        return 0;
    }
    *contactUin = std::move(sender);
    return 1;
}
