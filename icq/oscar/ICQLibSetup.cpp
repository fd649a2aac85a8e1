// The set-up requests on the service server: family versions, rate classes,
// the limits of each family, and the announcements that make the client
// ready. The order is the one the service server expects; ICQLibSignOnService
// drives it.
#include <array>
#include <cstdint>

#include "icq/oscar/ICBMParameters.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/MessageSizeLimit.h"
#include "icq/oscar/TLVPack.h"

namespace {

// Sends the set-up requests and reads their replies. A request method hands out a request id, and
// its wait method takes that id to find the reply. The family steps share serverFamilies:
// WaitServerFamilies fills it, SendFamilyVersions reads it, WaitFamilyVersions replaces it and
// SendClientReady announces what it then holds, so they must run in that order. WaitRateClasses
// fills the tables that AcknowledgeRateClasses and the pacing of sends work from. The methods
// return 1 for success and 0 for failure.
constexpr std::uint16_t kGenericFamily = 0x0001;
constexpr std::uint16_t kListFamily = 0x0013;
constexpr std::uint16_t kLocateFamily = 0x0002;
constexpr std::uint16_t kBuddyFamily = 0x0003;
constexpr std::uint16_t kMessageFamily = 0x0004;
constexpr std::uint16_t kPrivacyFamily = 0x0009;

// The families the client speaks, in the order it names them.
constexpr std::uint16_t kClientFamilies[] = {0x0001, 0x0013, 0x0002, 0x0003,
                                             0x0015, 0x0004, 0x0009, 0x0010};
constexpr std::uint16_t kToolId = 0x0110;
constexpr std::uint16_t kToolVersion = 0x08E4;
constexpr std::uint16_t kOwnIconTlv = 0x001D;
constexpr std::uint16_t kCapabilitiesTlv = 0x0005;

using Capability = std::array<unsigned char, 16>;
// These go out in this order as the value of a single TLV, ten entries of 16 bytes, 160 in all.
constexpr Capability kCapabilities[] = {
    {0x56, 0x3F, 0xC8, 0x09, 0x0B, 0x6F, 0x41, 0xBD, 0x9F, 0x79, 0x42, 0x26, 0x09, 0xDF, 0xA2,
     0xF3},
    {0x09, 0x46, 0x13, 0x49, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00,
     0x00},
    {0x09, 0x46, 0x13, 0x4E, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00,
     0x00},
    {0x09, 0x46, 0x00, 0x00, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00,
     0x00},
    {0x1A, 0x09, 0x3C, 0x6C, 0xD7, 0xFD, 0x4E, 0xC5, 0x9D, 0x51, 0xA6, 0x47, 0x4E, 0x34, 0xF5,
     0xA0},
    {0x09, 0x46, 0x13, 0x4C, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00,
     0x00},
    {0x01, 0x38, 0xCA, 0x7B, 0x76, 0x9A, 0x49, 0x15, 0x88, 0xF2, 0x13, 0xFC, 0x00, 0x97, 0x9E,
     0xA8},
    {0x67, 0x36, 0x15, 0x15, 0x61, 0x2D, 0x4C, 0x07, 0x8F, 0x3D, 0xBD, 0xE6, 0x40, 0x8E, 0xA0,
     0x41},
    {0x09, 0x46, 0x01, 0x04, 0x4C, 0x7F, 0x11, 0xD1, 0x82, 0x22, 0x44, 0x45, 0x53, 0x54, 0x00,
     0x00},
    {0xB2, 0xEC, 0x8F, 0x16, 0x7C, 0x6F, 0x45, 0x1B, 0xBD, 0x79, 0xDC, 0x58, 0x49, 0x78, 0x88,
     0xB9},
};

// The client's message parameters, one record per channel.
constexpr struct {
    std::uint16_t channel;
    std::uint32_t flags;
} kMessageChannels[] = {{1, 0x0B}, {2, 0x03}, {4, 0x03}};

// Builds the pattern that WaitSnac looks for and then fills with the reply. The two family waits
// pass a request id of 0, as they have no id to ask for.
SNACData Expect(std::uint16_t family, std::uint16_t subtype, std::uint32_t requestId) {
    SNACData snac;
    snac.family = family;
    snac.subtype = subtype;
    snac.requestId = requestId;
    return snac;
}

// The version the server holds for family, when it offers it at all.
bool FindFamily(const ZENTO_CVector<std::pair<std::uint16_t, std::uint16_t>>& families,
                std::uint16_t family, std::uint16_t* version) {
    // The first entry for the family decides. When there is none, version keeps the value the
    // caller gave it.
    for (const auto& entry : families) {
        if (entry.first == family) {
            *version = entry.second;
            return true;
        }
    }
    return false;
}

}  // namespace

int ICQLib::AwaitSetupReply(SNACData* reply) {
    return WaitSnac(reply, kReplyTimeoutMs) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::SendEmptyRequest(std::uint16_t family, std::uint16_t subtype,
                             std::uint32_t* requestId) {
    return SendSnac(family, subtype, requestId) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::WaitServerFamilies() {
    SNACData reply = Expect(kGenericFamily, 0x0003, 0);
    if (!AwaitSetupReply(&reply)) {
        return 0;
    }
    serverFamilies.clear();
    std::size_t offset = 0;
    for (; oscar::Remaining(reply.data, offset) >= 2; offset += 2) {
        // This reply carries family numbers only, so each gets version 1 until WaitFamilyVersions
        // puts in the server's own.
        serverFamilies.push_back({oscar::GetU16BE(reply.data.data() + offset), 1});
    }
    // The body must be whole pairs: 16 bytes give eight families and 1, while 17 leave a byte over
    // and give 0. The families read by then stay in the list even so.
    return offset == reply.data.size() ? 1 : 0;
}

int ICQLib::SendFamilyVersions() {
    OscarBytes body;
    for (std::uint16_t family : kClientFamilies) {
        std::uint16_t offered = 0;
        if (!FindFamily(serverFamilies, family, &offered)) {
            continue;
        }
        // The version sent is the client's own, not the one in serverFamilies: 4 for the generic
        // and list families and 1 for the others. The lookup above serves only to leave out
        // families the server does not offer.
        std::uint16_t version = family == kGenericFamily || family == kListFamily ? 4 : 1;
        std::size_t at = body.size();
        body.resize(at + 4);
        oscar::PutU16BE(body.data() + at, family);
        oscar::PutU16BE(body.data() + at + 2, version);
    }
    return SendSnac(kGenericFamily, 0x0017, nullptr, &body) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::WaitFamilyVersions() {
    SNACData reply = Expect(kGenericFamily, 0x0018, 0);
    if (!AwaitSetupReply(&reply)) {
        return 0;
    }
    // The earlier offer is dropped here, so from now on only families in this reply count, each
    // with the version the server gave.
    serverFamilies.clear();
    std::size_t offset = 0;
    for (; oscar::Remaining(reply.data, offset) >= 4; offset += 4) {
        const unsigned char* p = reply.data.data() + offset;
        serverFamilies.push_back({oscar::GetU16BE(p), oscar::GetU16BE(p + 2)});
    }
    return offset == reply.data.size() ? 1 : 0;
}

int ICQLib::RequestRateClasses(std::uint32_t* requestId) {
    return SendEmptyRequest(kGenericFamily, 0x0006, requestId);
}

int ICQLib::WaitRateClasses(std::uint32_t requestId) {
    SNACData reply = Expect(kGenericFamily, 0x0007, requestId);
    if (!AwaitSetupReply(&reply)) {
        return 0;
    }
    const OscarBytes& data = reply.data;
    if (data.size() < 2) {
        return 0;
    }
    // The reply holds a class count, that many fixed-size records, and then for each class its id,
    // a number of pairs and the pairs of family and subtype. The size check below comes first so
    // that reading the records stays inside the data.
    std::size_t classes = oscar::GetU16BE(data.data());
    if (data.size() < 2 + kRateClassWireSize * classes) {
        return 0;
    }
    std::size_t offset = 2;
    for (std::size_t i = 0; i < classes; ++i, offset += kRateClassWireSize) {
        ICQRateClass rateClass;
        rateClass.Read(data, offset);
        rateClass.TakeServerLevel(Clock().Now(), m_snacsThisConnection);
        rateClasses[rateClass.classId] = rateClass;
    }
    // The lookups start afresh, while rateClasses is only overwritten id by id. If a later check
    // fails, the lookups stay partly filled, and a SNAC missing from them is paced as one without
    // a rate class.
    rateClassIds.clear();
    rateClassBySnac.clear();
    while (offset < data.size()) {
        if (oscar::Remaining(data, offset) < 4) {
            return 0;
        }
        std::uint16_t classId = oscar::GetU16BE(data.data() + offset);
        std::size_t pairs = oscar::GetU16BE(data.data() + offset + 2);
        offset += 4;
        // The pairs are checked as a whole before any is read: 3 pairs need 12 bytes after the
        // four-byte head.
        if (oscar::Remaining(data, offset) < 4 * pairs) {
            return 0;
        }
        for (std::size_t i = 0; i < pairs; ++i, offset += 4) {
            const unsigned char* p = data.data() + offset;
            rateClassBySnac[oscar::GetU16BE(p)][oscar::GetU16BE(p + 2)] = classId;
        }
        // The id is kept even for a class without pairs, because the acknowledgement names the
        // classes from this list, in this order.
        rateClassIds.push_back(classId);
    }
    return 1;
}

int ICQLib::AcknowledgeRateClasses() {
    // Each id takes two bytes, so five classes make a body of 10. WaitRateClasses must have run
    // before, or the body names none.
    OscarBytes body(2 * rateClassIds.size(), 0);
    for (std::size_t i = 0; i < rateClassIds.size(); ++i) {
        oscar::PutU16BE(body.data() + 2 * i, rateClassIds[i]);
    }
    return SendSnac(kGenericFamily, 0x0008, nullptr, &body) == OscarResult::Ok ? 1 : 0;
}

int ICQLib::RequestOwnInfo(std::uint32_t* requestId) {
    return SendEmptyRequest(kGenericFamily, 0x000E, requestId);
}

int ICQLib::RequestSSIRights(std::uint32_t* requestId) {
    return SendEmptyRequest(kListFamily, 0x0002, requestId);
}

int ICQLib::RequestSSIList(std::uint32_t* requestId) {
    return SendEmptyRequest(kListFamily, 0x0004, requestId);
}

int ICQLib::RequestLocateRights(std::uint32_t* requestId) {
    return SendEmptyRequest(kLocateFamily, 0x0002, requestId);
}

int ICQLib::RequestBuddyListRights(std::uint32_t* requestId) {
    return SendEmptyRequest(kBuddyFamily, 0x0002, requestId);
}

int ICQLib::RequestICBMParameters(std::uint32_t* requestId) {
    return SendEmptyRequest(kMessageFamily, 0x0004, requestId);
}

int ICQLib::RequestPrivacyRights(std::uint32_t* requestId) {
    return SendEmptyRequest(kPrivacyFamily, 0x0002, requestId);
}

// Only the arrival of the reply matters here; the rights in it are not read. The waits for the
// buddy list, privacy and server list rights work the same way.
int ICQLib::WaitLocateRights(std::uint32_t requestId) {
    SNACData reply = Expect(kLocateFamily, 0x0003, requestId);
    return AwaitSetupReply(&reply);
}

int ICQLib::WaitBuddyListRights(std::uint32_t requestId) {
    SNACData reply = Expect(kBuddyFamily, 0x0003, requestId);
    return AwaitSetupReply(&reply);
}

int ICQLib::WaitICBMParameters(std::uint32_t requestId) {
    SNACData reply = Expect(kMessageFamily, 0x0005, requestId);
    if (!AwaitSetupReply(&reply)) {
        return 0;
    }
    // The server's limits are read only to see that the block can be parsed, and are then dropped.
    // SendICBMParameters sends the client's own values.
    ICBMParameters limits;
    return limits.Read(reply.data, 0);
}

int ICQLib::WaitPrivacyRights(std::uint32_t requestId) {
    SNACData reply = Expect(kPrivacyFamily, 0x0003, requestId);
    return AwaitSetupReply(&reply);
}

int ICQLib::WaitSSIRights(std::uint32_t requestId) {
    SNACData reply = Expect(kListFamily, 0x0003, requestId);
    return AwaitSetupReply(&reply);
}

int ICQLib::SendCapabilities() {
    OscarBytes identifiers;
    for (const Capability& capability : kCapabilities) {
        identifiers.insert(identifiers.end(), capability.begin(), capability.end());
    }
    TLVPack fields;
    fields.fields.push_back(TLVField(&identifiers, kCapabilitiesTlv));
    OscarBytes body;
    if (!fields.Write(body, 0)) {
        return 0;
    }
    return SendSnac(kLocateFamily, 0x0004, nullptr, &body) == OscarResult::Ok ? 1 : 0;
}

// Fails only when no reply comes. An icon field found on the way goes to ReadOwnIconInfo.
int ICQLib::WaitOwnInfo(std::uint32_t requestId) {
    SNACData reply = Expect(kGenericFamily, 0x000F, requestId);
    if (!AwaitSetupReply(&reply)) {
        return 0;
    }
    // A block too short to read is no reason to give up the session.
    const OscarBytes& data = reply.data;
    if (data.empty()) {
        return 1;
    }
    // The first byte counts the bytes that follow it; after those come two bytes not used here and
    // the two-byte field count. With a first byte of 9 the count is at 12 and the fields start at
    // 1 + 9 + 2 + 2 = 14.
    std::size_t offset = data[0] + 5u;
    if (data.size() < offset) {
        return 1;
    }
    std::size_t count = oscar::GetU16BE(data.data() + offset - 2);
    // The count is not relied on alone: the first field that cannot be read ends the walk, and
    // what was read before it stands.
    for (std::size_t i = 0; i < count; ++i) {
        TLVField field;
        if (!field.Read(data, offset)) {
            break;
        }
        offset += field.WireSize();
        if (field.type == kOwnIconTlv) {
            ReadOwnIconInfo(&field.data);
        }
    }
    return 1;
}

int ICQLib::SendICBMParameters() {
    // Each channel needs a SNAC of its own. The first failed send ends the loop, with the channels
    // before it already sent.
    for (const auto& channel : kMessageChannels) {
        ICBMParameters parameters{};
        parameters.channel = channel.channel;
        parameters.flags = channel.flags;
        // The field has 16 bits, so kMaxMessageSize must not exceed 65535 or the cast would drop
        // its high bits.
        parameters.maxMessageSize = static_cast<std::uint16_t>(oscar::kMaxMessageSize);
        parameters.maxSenderWarning = 999;
        parameters.maxReceiverWarning = 999;
        parameters.minMessageInterval = 0;
        OscarBytes body;
        parameters.Write(body, 0);
        if (SendSnac(kMessageFamily, 0x0002, nullptr, &body) != OscarResult::Ok) {
            return 0;
        }
    }
    return 1;
}

int ICQLib::SendClientReady() {
    OscarBytes body;
    for (std::uint16_t family : kClientFamilies) {
        std::uint16_t version = 0;
        // The version announced is the one from the server's reply, so this must come after
        // WaitFamilyVersions; before it the list would still hold 1 for each family.
        if (!FindFamily(serverFamilies, family, &version)) {
            continue;
        }
        std::size_t at = body.size();
        body.resize(at + 8);
        // The pointer is taken after the resize, which may move the bytes. Each family fills eight
        // of them: family 0x0013 with version 4 gives 00 13 00 04 01 10 08 E4.
        unsigned char* p = body.data() + at;
        oscar::PutU16BE(p, family);
        p[2] = 0;
        p[3] = static_cast<unsigned char>(version);
        oscar::PutU16BE(p + 4, kToolId);
        oscar::PutU16BE(p + 6, kToolVersion);
    }
    return SendSnac(kGenericFamily, 0x0002, nullptr, &body) == OscarResult::Ok ? 1 : 0;
}

// No request id is asked for and no reply awaited, so 1 means only that the request went out.
int ICQLib::ActivateSSI() {
    return SendEmptyRequest(kListFamily, 0x0007, nullptr);
}
