#pragma once
// The network code's process-wide memory: which port last worked for which
// host, the session's last server port, and whether the proxy handshakes
// look target names up on the device first.
#include <atomic>
#include <cstdint>
#include <map>

#include "foundation/ZENTO_CCriticalSection.h"
#include "foundation/ZENTO_CString.h"

struct CodeUnitLess {
    bool operator()(const ZENTO_CString& a, const ZENTO_CString& b) const;
};

class ConnectCache {
public:
    // Made on first use and never freed, so that threads still connecting
    // at exit find it alive.
    static ConnectCache& Instance();

    ZENTO_CCriticalSection lock;
    // Guarded by lock.
    std::map<ZENTO_CString, std::uint16_t, CodeUnitLess> hostPorts;
    // Read and written without the lock: any old or new value is valid.
    std::atomic<std::uint16_t> lastServerPort{0};
    std::atomic<int> resolveNames{1};

private:
    ConnectCache() = default;
};
