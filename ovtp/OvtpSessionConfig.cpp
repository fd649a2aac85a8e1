/*
 * Supplies the addresses the session connects to, taking each from the configuration and falling
 * back to a built-in value. It keeps no state of its own.
 */
#include "ovtp/OvtpSessionConfig.h"

#include <string>

#include "platform/Config.h"

namespace {
constexpr const char* kDefaultRedirectHost = "redirect.velotak.ru";
constexpr const char* kDefaultSmsService = "sms@velotak.ru";

// Any non-digit ends a number, and values outside 1 to 65535 are dropped: "443;70000,80" gives 443
// and 80. Capping at 65536 after each digit keeps long digit runs from overflowing.
std::vector<int> ParsePorts(const std::string& text) {
    std::vector<int> ports;
    int value = -1;
    auto flush = [&] {
        if (value > 0 && value <= 65535)
            ports.push_back(value);
        value = -1;
    };
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 65535)
                value = 65536;  // too large: dropped at the separator
        } else {
            flush();
        }
    }
    flush();
    return ports;
}
}  // namespace

ZENTO_CString OvtpRedirectHost() {
    return ZENTO_CString(platform::GetConfig("OVTP_REDIRECT_HOST", kDefaultRedirectHost).c_str());
}

std::vector<int> OvtpRedirectPorts(int proxyType) {
    std::vector<int> configured = ParsePorts(platform::GetConfig("OVTP_REDIRECT_PORTS", ""));
    // A list without one usable port counts as not configured.
    if (!configured.empty()) {
        return configured;
    }
    if (proxyType != 0) {
        return {443, 2042, 80, 5190, 1863, 25, 110};
    }
    return {2042, 443, 80, 5190, 1863, 25, 110};
}

ZENTO_CString OvtpSmsServiceAddress() {
    return ZENTO_CString(platform::GetConfig("OVTP_SMS_SERVICE", kDefaultSmsService).c_str());
}
