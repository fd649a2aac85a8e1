#include "icq/oscar/ServiceAddress.h"

namespace {

constexpr std::int32_t kMaxPort = 65535;

}  // namespace

bool SplitServiceAddress(const std::string& text, std::string* host, std::int32_t* port) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return false;
    }
    std::int32_t value = 0;
    for (std::size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > kMaxPort) {
            return false;
        }
    }
    *host = text.substr(0, colon);
    *port = value;
    return true;
}
