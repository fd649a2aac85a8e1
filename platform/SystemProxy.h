#pragma once
// The system's proxy settings, which on Linux are the usual environment
// variables http_proxy, https_proxy and all_proxy (the upper-case forms when
// the lower-case ones are not set). They are answered in the form the
// handheld's Internet options gave: an access type and a list text of
// "scheme=host:port" pieces separated by blanks.
#include <string>

namespace platform {

constexpr int INTERNET_OPEN_TYPE_DIRECT = 1;
constexpr int INTERNET_OPEN_TYPE_PROXY = 3;

struct SystemProxyInfo {
    int accessType = INTERNET_OPEN_TYPE_DIRECT;
    std::u16string proxyList;  // "http=h:p https=h:p socks=h:p"
};

// Read anew on every call, so that a change of the variables is seen.
SystemProxyInfo QuerySystemProxy();
// The user and password written in the first proxy URL that carries them
// ("scheme://user:password@host:port"), percent-decoded; empty when none.
std::u16string QuerySystemProxyUser();
std::u16string QuerySystemProxyPassword();

}  // namespace platform
