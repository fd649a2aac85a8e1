#include "platform/SystemProxy.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/CodePage.h"

namespace platform {
namespace {

// The variable's value, the lower-case name first as curl and wget read it.
std::string ReadVariable(const char* lower, const char* upper) {
    const char* value = std::getenv(lower);
    if (value == nullptr || *value == '\0') {
        value = std::getenv(upper);
    }
    return value == nullptr ? std::string() : std::string(value);
}

struct ProxyUrl {
    std::string scheme;    // lower case; empty when the value has none
    std::string userInfo;  // "user:password", still percent-encoded
    std::string hostPort;
};

ProxyUrl SplitProxyUrl(const std::string& value) {
    ProxyUrl url;
    std::string rest = value;
    size_t schemeEnd = rest.find("://");
    if (schemeEnd != std::string::npos) {
        url.scheme = rest.substr(0, schemeEnd);
        for (char& c : url.scheme)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        rest = rest.substr(schemeEnd + 3);
    }
    rest = rest.substr(0, rest.find('/'));
    size_t at = rest.rfind('@');
    if (at != std::string::npos) {
        url.userInfo = rest.substr(0, at);
        rest = rest.substr(at + 1);
    }
    url.hostPort = rest;
    return url;
}

bool IsSocks(const std::string& scheme) {
    return scheme.rfind("socks", 0) == 0;
}

std::vector<ProxyUrl> ReadProxyUrls(std::vector<std::string>* listSchemes) {
    struct Variable {
        const char* lower;
        const char* upper;
        const char* listScheme;
    };
    const Variable variables[] = {
        {"http_proxy", "HTTP_PROXY", "http"},
        {"https_proxy", "HTTPS_PROXY", "https"},
        {"all_proxy", "ALL_PROXY", "http"},
    };
    std::vector<ProxyUrl> urls;
    for (const Variable& variable : variables) {
        std::string value = ReadVariable(variable.lower, variable.upper);
        if (value.empty()) {
            continue;
        }
        ProxyUrl url = SplitProxyUrl(value);
        if (url.hostPort.empty()) {
            continue;
        }
        urls.push_back(url);
        listSchemes->push_back(IsSocks(url.scheme) ? "socks" : variable.listScheme);
    }
    return urls;
}

std::u16string Widen(const std::string& text) {
    if (text.empty()) {
        return std::u16string();
    }
    std::u16string wide(text.size(), u'\0');
    int units = MultiByteToWideChar(CP_UTF8, text.data(), static_cast<int>(text.size()),
                                    wide.data(), static_cast<int>(wide.size()));
    wide.resize(units > 0 ? static_cast<size_t>(units) : 0);
    return wide;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
            HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

// Part of the first user info written in a proxy URL: 0 the user, 1 the password.
std::u16string UserInfoPart(int part) {
    std::vector<std::string> schemes;
    for (const ProxyUrl& url : ReadProxyUrls(&schemes)) {
        if (url.userInfo.empty()) {
            continue;
        }
        size_t colon = url.userInfo.find(':');
        std::string piece =
            part == 0
                ? url.userInfo.substr(0, colon)
                : (colon == std::string::npos ? std::string() : url.userInfo.substr(colon + 1));
        return Widen(PercentDecode(piece));
    }
    return std::u16string();
}

}  // namespace

SystemProxyInfo QuerySystemProxy() {
    std::vector<std::string> schemes;
    std::vector<ProxyUrl> urls = ReadProxyUrls(&schemes);
    SystemProxyInfo info;
    std::string list;
    for (size_t i = 0; i < urls.size(); ++i) {
        if (!list.empty())
            list += ' ';
        list += schemes[i] + "=" + urls[i].hostPort;
    }
    if (!list.empty()) {
        info.accessType = INTERNET_OPEN_TYPE_PROXY;
        info.proxyList = Widen(list);
    }
    return info;
}

std::u16string QuerySystemProxyUser() {
    return UserInfoPart(0);
}
std::u16string QuerySystemProxyPassword() {
    return UserInfoPart(1);
}

}  // namespace platform
