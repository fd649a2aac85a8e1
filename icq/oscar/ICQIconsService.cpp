/*
 * Tracks in active whether the icon connection is usable. Connect sets it, while a failed request,
 * a failed keep-alive or CloseSession clears it. Connect and RequestIcon hold the lock throughout
 * their exchange.
 */
#include "icq/oscar/ICQIconsService.h"

namespace {

constexpr std::uint16_t kIconFamily = 0x0010;

}  // namespace

int ICQIconsService::RequestIcon(std::string uin, std::uint16_t iconType, OscarBytes hash,
                                 std::uint8_t flags, OscarBytes* image) {
    ZENTO_CAutoCriticalSection guard(&lock);
    int result = ICQLib::RequestIcon(std::move(uin), iconType, std::move(hash), flags, image);
    if (result == 1) {
        lastActivityTick = Clock().Now();
    } else {
        // Any failed request gives the connection up: the next CheckIconServiceAlive returns 0
        // without sending anything.
        active = 0;
    }
    return result;
}

void ICQIconsService::CloseSession() {
    active = 0;
    ICQLib::CloseSession();
}

void ICQIconsService::SetServer(ZENTO_CString address) {
    loginServers.clear();
    loginServers.push_back(std::move(address));
}

int ICQIconsService::Connect(const ProxySettings* proxySettings, std::string address,
                             std::int32_t port, const OscarBytes* cookie,
                             std::uint8_t iconServiceFlag) {
    ZENTO_CAutoCriticalSection guard(&lock);
    // Clears half-read frames and queued SNACs first, so that nothing from an earlier connection
    // is taken for the new one's.
    ResetReceiveState();
    int opened =
        OpenServiceConnection(proxySettings, std::move(address), port, cookie, iconServiceFlag);
    int offered = 0;
    for (const auto& family : serverFamilies) {
        if (family.first == kIconFamily) {
            offered = 1;
            break;
        }
    }
    active = opened == 1 && offered ? 1 : 0;
    return active;
}

int ICQIconsService::CheckIconServiceAlive() {
    if (!active) {
        return 0;
    }
    // Unsigned subtraction stays right when the tick wraps: from 0xFFFFFF00 to 0x100 is 512 ms.
    // Exactly 20000 ms of quiet still counts as alive; 20001 calls for a keep-alive.
    if (Clock().Now() - lastActivityTick < kQuietAliveMs + 1) {
        return 1;
    }
    if (SendKeepAlive() == OscarResult::Ok) {
        return 1;
    }
    active = 0;
    return 0;
}
