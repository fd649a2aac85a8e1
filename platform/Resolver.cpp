/*
 * Turns a host name into an IPv4 address, asking a table of overrides first and getaddrinfo only
 * for names not in it. The table is shared by all threads and guarded by one mutex. Addresses stay
 * in network byte order throughout, so they can go into a sockaddr_in unswapped.
 */
#include "platform/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>

namespace platform {
namespace {

struct Override {
    std::string dotted;
    int delayMs = 0;
};

std::mutex& OverrideLock() {
    static std::mutex lock;
    return lock;
}

std::map<std::string, Override>& Overrides() {
    static std::map<std::string, Override> overrides;
    return overrides;
}

// Copies the entry out, so the caller can sleep through its delay without holding the lock and
// blocking other lookups. Names are compared byte for byte, so case matters here.
bool FindOverride(const char* host, Override* out) {
    std::lock_guard<std::mutex> guard(OverrideLock());
    auto found = Overrides().find(host);
    if (found == Overrides().end()) {
        return false;
    }
    *out = found->second;
    return true;
}

}  // namespace

bool ParseIPv4(const char* text, std::uint32_t* addressNetworkOrder) {
    in_addr address{};
    if (text == nullptr || inet_pton(AF_INET, text, &address) != 1) {
        return false;
    }
    *addressNetworkOrder = address.s_addr;
    return true;
}

std::string FormatIPv4(std::uint32_t addressNetworkOrder) {
    in_addr address{};
    address.s_addr = addressNetworkOrder;
    char text[INET_ADDRSTRLEN] = {};
    if (inet_ntop(AF_INET, &address, text, sizeof text) == nullptr) {
        return std::string();
    }
    return text;
}

bool ResolveIPv4(const char* host, std::uint32_t* addressNetworkOrder) {
    if (host == nullptr || *host == '\0') {
        return false;
    }
    Override hook;
    if (FindOverride(host, &hook)) {
        if (hook.delayMs > 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(hook.delayMs));
        }
        // An override never falls through to the real lookup: text that does not parse makes the
        // name fail, after the delay.
        return ParseIPv4(hook.dotted.c_str(), addressNetworkOrder);
    }
    addrinfo hints{};
    hints.ai_family = AF_INET;
    // Without a socket type, getaddrinfo may list the same address once per type.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* results = nullptr;
    if (getaddrinfo(host, nullptr, &hints, &results) != 0 || results == nullptr) {
        return false;
    }
    bool found = false;
    for (addrinfo* item = results; item != nullptr && !found; item = item->ai_next) {
        if (item->ai_family == AF_INET && item->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in address{};
            // Copied rather than read through a cast pointer, which keeps clear of aliasing and
            // alignment rules.
            std::memcpy(&address, item->ai_addr, sizeof address);
            *addressNetworkOrder = address.sin_addr.s_addr;
            found = true;
        }
    }
    // The list belongs to this function, so the address is copied out before it is freed.
    freeaddrinfo(results);
    return found;
}

void SetHostOverrideForTests(const std::string& name, const std::string& dotted, int delayMs) {
    std::lock_guard<std::mutex> guard(OverrideLock());
    // A second override for the same name replaces the first.
    Overrides()[name] = Override{dotted, delayMs};
}

void ClearHostOverridesForTests() {
    std::lock_guard<std::mutex> guard(OverrideLock());
    Overrides().clear();
}

}  // namespace platform
