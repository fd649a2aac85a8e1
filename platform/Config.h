#pragma once
// The program's settings that are not kept in the database: server addresses
// left to the installation, test overrides of fixed ports, the emulated screen.
// Each comes from an environment variable VELOTAK_<KEY>, read once, over a
// built-in default that the caller supplies.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// Value of VELOTAK_<key>, or fallback when the variable is unset or empty.
std::string GetConfig(std::string_view key, std::string_view fallback);

// Tests point the program at loopback peers through these; an override wins
// over the environment until it is cleared.
void SetConfigOverride(std::string_view key, std::string_view value);
void ClearConfigOverride(std::string_view key);
void ClearAllConfigOverrides();

struct HostPort {
    std::string host;
    uint16_t port = 0;
    bool operator==(const HostPort&) const = default;
};

// The ICQ login servers, VELOTAK_ICQ_LOGIN_SERVERS ("host:port,host:port"):
// entries that are not a host and a port 1-65535 are left out, and a list
// with none left gives the public network's servers.
std::vector<HostPort> IcqLoginServers();

}  // namespace platform
