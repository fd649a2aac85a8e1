/*
 * Looks up string settings by key and turns one of them into a list of server addresses. A lookup
 * tries the overrides, then a cached copy of the environment, then the caller's fallback. Both
 * maps live in one shared state object and are touched only with its mutex held, so lookups and
 * override changes may come from different threads. The server list is parsed from a copy of the
 * setting, after the lock has been released.
 */
#include "platform/Config.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <optional>

namespace platform {
namespace {

struct ConfigState {
    std::mutex lock;
    std::map<std::string, std::string, std::less<>> fromEnvironment;  // read once per key
    std::map<std::string, std::string, std::less<>> overrides;
};

ConfigState& State() {
    static ConfigState state;
    return state;
}

std::string_view Trimmed(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Splits at the first colon: " host:5190 " gives "host" and 5190. Only the outer blanks are
// trimmed, so "host: 5190" is refused, as is "a:b:1", whose port part holds a colon.
std::optional<HostPort> ParseHostPort(std::string_view entry) {
    entry = Trimmed(entry);
    const auto colon = entry.find(':');
    if (colon == 0 || colon == std::string_view::npos || colon + 1 == entry.size())
        return std::nullopt;
    const std::string_view digits = entry.substr(colon + 1);
    // Five digits at most, so the sum below cannot overflow.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    uint32_t port = 0;
    for (char c : digits) port = port * 10 + uint32_t(c - '0');
    // Five digits still reach 99999, so the range is checked before the cast to 16 bits could wrap
    // it.
    if (port == 0 || port > 65535)
        return std::nullopt;
    return HostPort{std::string(entry.substr(0, colon)), static_cast<uint16_t>(port)};
}

}  // namespace

std::string GetConfig(std::string_view key, std::string_view fallback) {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    // An override is returned even when it is empty; the fallback stands in only for an empty
    // environment value.
    if (auto it = state.overrides.find(key); it != state.overrides.end()) {
        return it->second;
    }
    auto it = state.fromEnvironment.find(key);
    if (it == state.fromEnvironment.end()) {
        std::string name = "VELOTAK_" + std::string(key);
        const char* value = std::getenv(name.c_str());
        // An unset variable is cached as an empty string, so it is not asked for again and later
        // changes to the environment go unseen.
        it = state.fromEnvironment.emplace(std::string(key), value ? value : "").first;
    }
    return it->second.empty() ? std::string(fallback) : it->second;
}

void SetConfigOverride(std::string_view key, std::string_view value) {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.overrides.insert_or_assign(std::string(key), std::string(value));
}

void ClearConfigOverride(std::string_view key) {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (auto it = state.overrides.find(key); it != state.overrides.end()) {
        state.overrides.erase(it);
    }
}

void ClearAllConfigOverrides() {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    state.overrides.clear();
}

std::vector<HostPort> IcqLoginServers() {
    std::vector<HostPort> servers;
    const std::string text = GetConfig("ICQ_LOGIN_SERVERS", "");
    std::string_view rest = text;
    while (!rest.empty()) {
        const auto comma = rest.find(',');
        // Without a comma this takes the whole remainder. Entries that fail to parse are skipped,
        // so "a:1,,b:2" gives two servers.
        if (auto server = ParseHostPort(rest.substr(0, comma)))
            servers.push_back(std::move(*server));
        rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
    }
    if (servers.empty())
        return {{"login.icq.com", 5190}, {"login.oscar.aol.com", 5190}};
    return servers;
}

}  // namespace platform
