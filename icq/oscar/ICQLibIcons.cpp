// Buddy icons: the icon connection opened on demand through a service
// request on the main connection, and the icon request of family 0x10.
#include <algorithm>
#include <string>

#include "foundation/HostUrl.h"
#include "icq/oscar/ICQIconRecords.h"
#include "icq/oscar/ICQIconsService.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/TLVPack.h"

namespace {

constexpr std::uint16_t kIconFamily = 0x0010;
constexpr std::uint16_t kIconRequest = 0x06;
constexpr std::uint16_t kIconReply = 0x07;
constexpr std::uint16_t kTlvServiceAddress = 0x0005;
constexpr std::uint16_t kTlvServiceCookie = 0x0006;
constexpr std::uint16_t kTlvServiceFamily = 0x000D;

struct IconServer {
    std::string address;
    OscarBytes cookie;
};

// The redirect must name the icon family and carry an address and a cookie.
bool ReadRedirect(const OscarBytes& data, IconServer* server) {
    TLVPack fields;
    if (!fields.Read(data, 0)) {
        return false;
    }
    const TLVField* family = fields.Find(kTlvServiceFamily);
    const TLVField* address = fields.Find(kTlvServiceAddress);
    const TLVField* cookie = fields.Find(kTlvServiceCookie);
    if (family == nullptr || family->data.size() < 2 || address == nullptr || cookie == nullptr) {
        return false;
    }
    if (oscar::GetU16BE(family->data.data()) != kIconFamily) {
        return false;
    }
    address->ReadString(&server->address);
    server->cookie = cookie->data;
    return true;
}

}  // namespace

int ICQLib::ConnectIconService() {
    if (!iconService) {
        return 0;
    }
    ICQIconsService& icons = *iconService;
    ZENTO_CAutoCriticalSection guard(&icons.lock);
    if (icons.active && icons.CheckIconServiceAlive()) {
        return 1;
    }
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
    IconServer server;
    if (!ReadRedirect(reply.data, &server)) {
        return 0;
    }
    // The icon engine signs on with the cookie alone: the password stays here.
    icons.SetUin(uin);
    icons.SetIconFlag(GetIconFlag());
    icons.SetConnectionOwner(ownerStopEvent);
    // The redirect names the icon server's own port; only an address
    // without one falls back to the port of this connection.
    unsigned short port = socket.port;
    ZENTO_CString wide(server.address.c_str());
    GetPortFromAddress(wide, &port);
    if (icons.Connect(&proxy, server.address, port, &server.cookie, 1) == 1) {
        return 1;
    }
    icons.CloseSession();
    return 0;
}

int ICQLib::RequestIcon(std::string contactUin, std::uint16_t iconType, OscarBytes hash,
                        std::uint8_t flags, OscarBytes* image) {
    ICQIconRequest request;
    request.uin = contactUin;
    request.iconId = iconType;
    request.flags = flags;
    request.hash = hash;
    OscarBytes body;
    if (!request.Write(body, 0)) {
        return 0;
    }
    std::uint32_t requestId = 0;
    if (SendSnac(kIconFamily, kIconRequest, &requestId, &body) != OscarResult::Ok) {
        return 0;
    }
    SNACData reply;
    reply.family = kIconFamily;
    reply.subtype = kIconReply;
    reply.requestId = requestId;
    if (WaitSnac(&reply, kReplyTimeoutMs) != OscarResult::Ok) {
        return 0;
    }
    ICQIconReply answer;
    if (!answer.Read(reply.data, 0)) {
        return 0;
    }
    // An image for another user or another icon would be stored as this one.
    if (answer.uin != contactUin || hash.size() != kMd5DigestSize ||
        !std::equal(hash.begin(), hash.end(), answer.hash)) {
        return 0;
    }
    *image = std::move(answer.icon);
    return 1;
}

int ICQLib::FetchIcon(ICQContactIcon* icon, std::string contactUin) {
    if (!IsValidUIN(contactUin) || !icon->hasHash) {
        return 0;
    }
    return ICQLib::RequestIcon(std::move(contactUin), icon->iconType, icon->hash, icon->flags,
                               &icon->image);
}

int ICQLib::FetchContactIcon(std::string contactUin) {
    if (!IsValidUIN(contactUin)) {
        return 0;
    }
    int index = FindContactIndexByUIN(contactUin);
    if (index < 0) {
        return 0;
    }
    for (ICQContactIcon& icon : roster[static_cast<std::size_t>(index)].icons) {
        if (icon.wanted) {
            return FetchIcon(&icon, contactUin);
        }
    }
    return 1;
}

int ICQLib::FetchOwnIcons() {
    for (ICQContactIcon& icon : ownIcons) {
        if (icon.wanted) {
            FetchIcon(&icon, uin);
        }
    }
    return 1;
}
