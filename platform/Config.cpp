#include "platform/Config.h"

#include <cstdlib>
#include <map>
#include <mutex>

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

}  // namespace

std::string GetConfig(std::string_view key, std::string_view fallback) {
    ConfigState& state = State();
    std::lock_guard<std::mutex> guard(state.lock);
    if (auto it = state.overrides.find(key); it != state.overrides.end()) {
        return it->second;
    }
    auto it = state.fromEnvironment.find(key);
    if (it == state.fromEnvironment.end()) {
        std::string name = "VELOTAK_" + std::string(key);
        const char* value = std::getenv(name.c_str());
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

}  // namespace platform
