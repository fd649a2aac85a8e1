// The move from the login server to the service server: connect, present
// the cookie that the authorisation gave, and wait for the server's families.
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
    (void)iconServiceFlag;  // both sequences share the hand-over
    if (snacQueue) {
        snacQueue->Clear();
    }
    signOnTick = 0;
    socket.Close();
    if (!socket.Create(0, ownerStopEvent, platform::INVALID_SOCKET, 0)) {
        return 0;
    }
    // The port goes as the reply named it, whatever the proxy type.
    ZENTO_CString target = SetUrlPort(ZENTO_CString(host.c_str()), port);
    if (!socket.ConnectThroughProxy(*proxySettings, target, kServiceConnectMs, kServiceConnectMs,
                                    1)) {
        return 0;
    }
    if (!WaitServerHello() || !SendCookie(cookie) || !WaitServerFamilies()) {
        return 0;
    }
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

int ICQLib::WaitServerFamilies() {
    SNACData families;
    families.family = 0x0001;
    families.subtype = 0x0003;
    if (WaitSnac(&families, kReplyTimeoutMs) != OscarResult::Ok) {
        return 0;
    }
    // Family numbers are 16-bit words back to back.
    return families.data.size() % 2 == 0 ? 1 : 0;
}
