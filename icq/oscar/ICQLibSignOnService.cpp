// The move from the login server to the service server: connect, present
// the cookie that the authorisation gave, then run the set-up requests.
#include <cstdint>
#include <string>

#include "foundation/SocketResolve.h"
#include "icq/oscar/ICQLib.h"
#include "icq/oscar/TLVPack.h"

namespace {

constexpr std::uint32_t kServiceConnectMs = 10000;
constexpr std::uint16_t kCookieTlv = 0x0006;

}  // namespace

int ICQLib::OpenServiceConnection(const ProxySettings* proxySettings, std::string host,
                                  std::int32_t port, const OscarBytes* cookie,
                                  std::uint8_t iconServiceFlag) {
    CheckThread("OpenServiceConnection");
    if (snacQueue) {
        snacQueue->Clear();
    }
    signOnTick = 0;
    // Rate classes and their levels belong to the connection that was
    // metered: until this one's rate reply, its SNACs go as on a first one.
    rateClasses.clear();
    rateClassBySnac.clear();
    rateClassIds.clear();
    m_snacsThisConnection = 0;
    CloseSocket();
    if (!socket.Create(0, ownerStopEvent, platform::INVALID_SOCKET, 0)) {
        return 0;
    }
    // The port goes as the reply named it, whatever the proxy type.
    ZENTO_CString target = SetUrlPort(ZENTO_CString(host.c_str()), port);
    if (!socket.ConnectThroughProxy(*proxySettings, target, kServiceConnectMs, kServiceConnectMs,
                                    1)) {
        return 0;
    }
    std::uint32_t ratesId = 0;
    if (!WaitServerHello() || !SendCookie(cookie) || !WaitServerFamilies() ||
        !SendFamilyVersions() || !WaitFamilyVersions() || !RequestRateClasses(&ratesId) ||
        !WaitRateClasses(ratesId) || !AcknowledgeRateClasses()) {
        return 0;
    }
    // The icon service needs nothing more than the client-ready announcement.
    if (iconServiceFlag == 0 && !RunSessionSetup()) {
        return 0;
    }
    if (!SendClientReady()) {
        return 0;
    }
    if (iconServiceFlag == 0) {
        if (!ActivateSSI()) {
            return 0;
        }
        SendStatus(SetupStatusFlags(), 0);
    }
    signOnTick = Clock().Now();
    return 1;
}

int ICQLib::RunSessionSetup() {
    // All seven questions go out before any answer is awaited, so the server
    // answers the first ones while the later ones are still on their way.
    std::uint32_t ownInfo = 0;
    std::uint32_t listRights = 0;
    std::uint32_t list = 0;
    std::uint32_t locate = 0;
    std::uint32_t buddy = 0;
    std::uint32_t messages = 0;
    std::uint32_t privacy = 0;
    if (!RequestOwnInfo(&ownInfo) || !RequestSSIRights(&listRights) || !RequestSSIList(&list) ||
        !RequestLocateRights(&locate) || !RequestBuddyListRights(&buddy) ||
        !RequestICBMParameters(&messages) || !RequestPrivacyRights(&privacy)) {
        return 0;
    }
    if (!WaitLocateRights(locate) || !WaitBuddyListRights(buddy) || !WaitICBMParameters(messages) ||
        !WaitPrivacyRights(privacy) || !WaitSSIRights(listRights) || !LoadSSIList(list)) {
        return 0;
    }
    if (!SendCapabilities() || !WaitOwnInfo(ownInfo) || !SendICBMParameters()) {
        return 0;
    }
    SendStatus(SetupStatusFlags(), 0);  // a status that did not go out is sent again later
    return 1;
}

int ICQLib::SendCookie(const OscarBytes* cookie) {
    SignOnPacket packet;
    packet.fields.push_back(TLVField(cookie, kCookieTlv));
    OscarBytes bytes;
    if (!packet.Write(bytes, 0)) {
        return 0;
    }
    return SendFrame(FlapChannel::SignOn, std::move(bytes)) == OscarResult::Ok ? 1 : 0;
}
