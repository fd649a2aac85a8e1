// The account itself: a new password through the information service, and
// the registration of a new account at a login server. The password goes to
// the server as the protocol has it and is kept nowhere.
#include <cstdint>
#include <string>

#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MetaEnvelope.h"
#include "icq/oscar/SeededRandom.h"
#include "icq/oscar/TLVPack.h"

namespace {

constexpr std::uint16_t kSetPassword = 0x042E;
constexpr std::uint16_t kSetPasswordAck = 0x00AA;
// The request sequence that the password change always carries.
constexpr std::uint16_t kPasswordSequence = 2;
// The last byte IsPasswordAck reads is at offset 12 of TLV 1's value, so 13 bytes is the least
// that holds them all.
constexpr std::size_t kPasswordAckMin = 13;

constexpr std::uint16_t kAuthFamily = 0x17;
constexpr std::uint16_t kImageRequest = 0x0C;
constexpr std::uint16_t kImageReply = 0x0D;
constexpr std::uint16_t kRegistrationRequest = 0x04;
constexpr std::uint16_t kRegistrationReply = 0x05;
constexpr std::uint16_t kImageTypeTlv = 0x0001;
constexpr std::uint16_t kImageTlv = 0x0002;
constexpr std::uint16_t kAnswerTlv = 0x0009;
constexpr std::size_t kRegistrationReplyMin = 54;
constexpr std::size_t kNewUinAt = 46;
// The registration's random value is the same at every registration.
constexpr std::uint32_t kRegistrationSeed = 0x2F3A9;

// The three fields must be set before the call, because WaitSnac takes from reply itself what to
// wait for. The registration steps pass subtype 0 and check the subtype that came back themselves.
bool WaitReply(ICQLib& engine, std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId,
               SNACData* reply) {
    reply->family = family;
    reply->subtype = subtype;
    reply->requestId = requestId;
    return engine.WaitSnac(reply, kReplyTimeoutMs) == OscarResult::Ok;
}

// The service's confirmation of this password change to this account.
bool IsPasswordAck(const OscarBytes& data, std::uint32_t ownUin) {
    TLVField field;
    // The size test has to stay ahead of the offset reads below, which do no bounds check of their
    // own.
    if (!field.Read(data, 0) || field.type != 1 || field.data.size() < kPasswordAckMin) {
        return false;
    }
    // Offsets within the TLV's value, numbers little-endian: the UIN at 2, the reply type at 6,
    // the sequence at 8, the reply's subtype at 10 and the result byte at 12. The sequence ties
    // the answer to a password change and not to another request.
    const unsigned char* d = field.data.data();
    return oscar::GetU32LE(d + 2) == ownUin && oscar::GetU16LE(d + 6) == meta::kInfoReply &&
           oscar::GetU16LE(d + 8) == kPasswordSequence &&
           oscar::GetU16LE(d + 10) == kSetPasswordAck && d[12] == meta::kSuccess;
}

// TLV 1 of the registration: the little-endian block around the password.
bool RegistrationBlock(const std::string& newPassword, std::uint32_t random, OscarBytes* out) {
    meta::Writer block;
    // The same random value goes in three times, twice here and once behind the password.
    block.U32(0).U16(0x0028).U16(0).U32(0).U32(0).U32(random).U32(random);
    block.U32(0).U32(0).U32(0).U32(0);
    // A password the writer refuses ends the block here, with out left as it was.
    if (!block.Text(newPassword)) {
        return false;
    }
    block.U32(random).U32(0x01D10000);
    *out = block.Bytes();
    return true;
}

bool IsRegistrationReply(const SNACData& reply) {
    const OscarBytes& d = reply.data;
    // Testing the size before the bytes also covers the caller, which reads the new UIN from bytes
    // 46 to 49.
    return reply.subtype == kRegistrationReply && d.size() >= kRegistrationReplyMin &&
           d[0] == 0x00 && d[1] == 0x01 && d[10] == 0x2D && d[11] == 0 && d[12] == 0 && d[13] == 0;
}

}  // namespace

// Gives 1 only for a confirmed change. A 0 after the request went out can also mean that no
// matching answer came in time, so it does not prove that the old password still holds.
int ICQLib::ChangePassword(std::string newPassword) {
    std::uint32_t own = 0;
    if (!GetOwnUinNumber(&own)) {
        return 0;
    }
    meta::Writer body;
    OscarBytes data;
    // The order matters: Text fills body before body.Bytes() is taken for the request. If either
    // step fails, nothing is sent.
    if (!body.Text(newPassword) ||
        !meta::WriteRequest(own, kPasswordSequence, kSetPassword, body.Bytes(), &data)) {
        return 0;
    }
    std::uint32_t requestId = 0;
    if (SendSnac(meta::kFamily, meta::kRequest, &requestId, &data) != OscarResult::Ok) {
        return 0;
    }
    SNACData reply;
    if (!WaitReply(*this, meta::kFamily, meta::kReply, requestId, &reply)) {
        return 0;
    }
    return IsPasswordAck(reply.data, own) ? 1 : 0;
}

// Registration takes two exchanges: the server first sends an image, the handler turns it into an
// answer, and SendRegistrationRequest then sends the password with that answer.
int ICQLib::RegisterNewUIN(std::string newPassword, std::string* newUin) {
    std::uint32_t requestId = 0;
    if (SendSnac(kAuthFamily, kImageRequest, &requestId) != OscarResult::Ok) {
        return 0;
    }
    SNACData reply;
    if (!WaitReply(*this, kAuthFamily, 0, requestId, &reply) || reply.subtype != kImageReply) {
        return 0;
    }
    TLVPack fields;
    fields.Read(reply.data, 0);  // the whole fields before a cut-short one count
    const TLVField* type = fields.Find(kImageTypeTlv);
    const TLVField* image = fields.Find(kImageTlv);
    if (type == nullptr || image == nullptr) {
        return 0;
    }
    std::string mimeType;
    type->ReadString(&mimeType);
    std::string answer;
    // The answer is read as soon as this returns, so a handler has to fill it before returning. If
    // it stays empty, the request goes out without an answer TLV.
    OnRegistrationImage(image->data, std::move(mimeType), &answer);
    return SendRegistrationRequest(std::move(newPassword), newUin, &answer);
}

// Writes newUin only on success, so after a 0 the caller's string is unchanged.
int ICQLib::SendRegistrationRequest(std::string newPassword, std::string* newUin,
                                    const std::string* answer) {
    SeededRandom seeded(kRegistrationSeed);
    auto random = static_cast<std::uint32_t>(seeded.Next()) * 2000000u / 32768u;
    OscarBytes block;
    if (!RegistrationBlock(newPassword, random, &block)) {
        return 0;
    }
    TLVPack request;
    request.fields.push_back(TLVField(&block, 0x0001));
    if (answer != nullptr && !answer->empty()) {
        request.fields.push_back(TLVField(*answer, kAnswerTlv));
    }
    OscarBytes data;
    std::uint32_t requestId = 0;
    if (!request.Write(data, 0) ||
        SendSnac(kAuthFamily, kRegistrationRequest, &requestId, &data) != OscarResult::Ok) {
        return 0;
    }
    SNACData reply;
    // IsRegistrationReply runs only after a reply has arrived, and must pass before the UIN is
    // read at its fixed offset.
    if (!WaitReply(*this, kAuthFamily, 0, requestId, &reply) || !IsRegistrationReply(reply)) {
        return 0;
    }
    *newUin = std::to_string(oscar::GetU32LE(reply.data.data() + kNewUinAt));
    return 1;
}
