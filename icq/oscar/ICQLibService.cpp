// Requests about the server's other services.
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/TLVPack.h"

namespace {

// Asks the service server where the icon service is and keeps the address and cookie it names. The
// reply is matched by request id, and both values are stored only after all three fields have been
// found, so a refused reply leaves the earlier ones alone.
constexpr std::uint16_t kIconFamily = 0x0010;
constexpr std::uint16_t kTlvServiceAddress = 0x0005;
constexpr std::uint16_t kTlvServiceCookie = 0x0006;
constexpr std::uint16_t kTlvServiceFamily = 0x000D;

}  // namespace

int ICQLib::RequestIconServiceAddress() {
    OscarBytes body(2, 0);
    oscar::PutU16BE(body.data(), kIconFamily);
    std::uint32_t requestId = 0;
    if (SendSnac(0x0001, 0x0004, &requestId, &body) != OscarResult::Ok) {
        return 0;
    }
    SNACData reply;
    reply.family = 0x0001;
    reply.subtype = 0x0005;
    reply.requestId = requestId;
    if (WaitSnac(&reply, kReplyTimeoutMs) != OscarResult::Ok) {
        return 0;
    }
    TLVPack fields;
    fields.Read(reply.data, 0);
    const TLVField* family = fields.Find(kTlvServiceFamily);
    const TLVField* address = fields.Find(kTlvServiceAddress);
    const TLVField* cookie = fields.Find(kTlvServiceCookie);
    std::uint16_t familyValue = 0;
    // The reply must name the icon family in exactly two bytes; an answer about another service is
    // turned down.
    if (family == nullptr || family->data.size() != 2 || !family->ReadUInt16(&familyValue) ||
        familyValue != kIconFamily || address == nullptr || cookie == nullptr) {
        return 0;
    }
    address->ReadString(&iconServiceAddress);
    iconServiceCookie = cookie->data;
    return 1;
}
