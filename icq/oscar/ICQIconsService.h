#pragma once
// The second engine, for the buddy-icon connection: an ICQLib whose icon
// operations hold a re-entrant lock, so that one icon transaction runs at a
// time while command handlers on the same thread also drive it.
#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/ZENTO_CCriticalSection.h"
#include "icq/oscar/ICQLib.h"

class ICQIconsService : public ICQLib {
public:
    explicit ICQIconsService(EngineClock* clock = nullptr) : ICQLib(clock) {}

    // Without icon traffic the connection counts as alive this long.
    static constexpr std::uint32_t kQuietAliveMs = 20000;

    int RequestIcon(std::string uin, std::uint16_t iconType, OscarBytes hash, std::uint8_t flags,
                    OscarBytes* image) override;

    // Clears active, then ends the connection as the main engine does.
    void CloseSession();
    // The one server this engine connects to.
    void SetServer(ZENTO_CString address);
    void SetIconServiceActive(int value) { active = value; }
    // Signs on at a service server with a cookie: 1 when the icon family is
    // offered there.
    int Connect(const ProxySettings* proxySettings, std::string address, std::int32_t port,
                const OscarBytes* cookie, std::uint8_t iconServiceFlag);
    // 1 while the connection counts as alive: recent icon traffic, or a
    // keep-alive that went out.
    int CheckIconServiceAlive();

    ZENTO_CCriticalSection lock;
    // 1 while the icon connection is signed on and offers family 0x10.
    std::atomic<std::int32_t> active{0};
    std::atomic<std::uint32_t> lastActivityTick{0};
};
