/*
 * Keeps proxy choices as plain records with fixed-size text fields and fills a list of them from
 * the system's own settings. Text enters the fields through SetField, so each one ends in a zero,
 * which the comparisons rely on. GetSystemProxySettings turns every usable entry of the system's
 * proxy text into one or two records; removing duplicates is a separate step left to the caller.
 */
#include "foundation/ProxySettings.h"

#include <algorithm>
#include <string>

#include "foundation/Base64.h"
#include "foundation/HostUrl.h"
#include "foundation/TextFunctions.h"
#include "platform/CodePage.h"
#include "platform/SystemProxy.h"

namespace {

bool SameText(const char16_t* a, const char16_t* b) {
    return std::u16string_view(a) == std::u16string_view(b);
}

bool SameTextNoCase(const char16_t* a, const char16_t* b) {
    ZENTO_CString left(a);
    ZENTO_CString right(b);
    left.MakeLower();
    right.MakeLower();
    return SameText(left.GetText(), right.GetText());
}

ProxySettings MakeRecord(int type, const ZENTO_CString& host, int port) {
    ProxySettings record;
    record.type = type;
    ProxySettings::SetField(record.host, 512, host.GetText());
    record.port = port;
    return record;
}

}  // namespace

ProxySettings::ProxySettings() : type(0), host{}, port(0), authorise(0), user{}, password{} {}

// Starts from the default constructor because the assignment copies each text only up to its zero;
// the rest of the arrays would otherwise stay uninitialized.
ProxySettings::ProxySettings(const ProxySettings& other) : ProxySettings() {
    *this = other;
}

ProxySettings& ProxySettings::operator=(const ProxySettings& other) {
    if (this == &other) {
        return *this;
    }
    type = other.type;
    port = other.port;
    authorise = other.authorise;
    // The tail of a longer old text stays in the array behind the new zero, so records must be
    // compared as text, not byte by byte.
    SetField(host, 512, other.host);
    SetField(user, 256, other.user);
    SetField(password, 256, other.password);
    return *this;
}

bool ProxySettings::operator==(const ProxySettings& other) const {
    return type == other.type && port == other.port && authorise == other.authorise &&
           SameTextNoCase(host, other.host) && SameText(user, other.user) &&
           SameText(password, other.password);
}

// capacity counts char16_t units including the zero and must be at least 1. With capacity 4,
// "abcdef" is stored as "abc" with the zero at index 3; null text empties the field.
void ProxySettings::SetField(char16_t* field, int capacity, const char16_t* text) {
    int length = 0;
    if (text != nullptr) {
        while (length < capacity - 1 && text[length] != 0) {
            field[length] = text[length];
            ++length;
        }
    }
    field[length] = 0;
}

int RemoveDuplicateProxySettings(std::vector<ProxySettings>& list) {
    for (size_t i = 0; i + 1 < list.size(); ++i) {
        for (size_t j = i + 1; j < list.size();) {
            if (list[j] == list[i]) {
                // j stays put because the next entry has just moved into its place: A, B, A, A
                // loses index 2 twice and ends as A, B.
                list.erase(list.begin() + static_cast<std::ptrdiff_t>(j));
            } else {
                ++j;
            }
        }
    }
    return static_cast<int>(list.size());
}

ZENTO_CString GetSystemProxyUser() {
    std::u16string user = platform::QuerySystemProxyUser();
    // A text of more than 1024 units is dropped whole, not cut.
    return user.size() > 1024 ? ZENTO_CString() : ZENTO_CString(user.c_str());
}

ZENTO_CString GetSystemProxyPassword() {
    std::u16string password = platform::QuerySystemProxyPassword();
    return password.size() > 1024 ? ZENTO_CString() : ZENTO_CString(password.c_str());
}

std::vector<ProxySettings> GetSystemProxySettings() {
    std::vector<ProxySettings> list;
    platform::SystemProxyInfo info = platform::QuerySystemProxy();
    if (info.accessType == platform::INTERNET_OPEN_TYPE_DIRECT) {
        // The direct entry comes first and does not end the search: proxies listed as well still
        // follow it.
        list.push_back(ProxySettings());
    }
    ZENTO_CString user = GetSystemProxyUser();
    ZENTO_CString password = GetSystemProxyPassword();
    ZENTO_CString pieces(info.proxyList.c_str());
    int count = pieces.IsEmpty() ? 0 : GetTokenCount(pieces, u" ");
    for (int i = 0; i < count; ++i) {
        ZENTO_CString piece = GetToken(pieces, u" ", i);
        if (piece.IsEmpty()) {
            continue;
        }
        int equals = piece.Find(u'=');
        ZENTO_CString scheme = equals >= 0 ? piece.Left(equals) : ZENTO_CString(u"http");
        ZENTO_CString value = equals >= 0 ? piece.Mid(equals + 1) : piece;
        // GetHostFromUrl is given no buffer size, so the buffer is made as long as the whole value
        // plus a zero.
        std::u16string hostBuffer(static_cast<size_t>(value.GetLength()) + 1, u'\0');
        if (value.IsEmpty() || !GetHostFromUrl(value.GetText(), hostBuffer.data())) {
            continue;
        }
        ZENTO_CString host(hostBuffer.c_str());
        unsigned short portValue = 0;
        GetPortFromAddress(value.GetText(), &portValue);
        std::u16string kind = scheme.ToStdString();
        if (kind == u"http" || kind == u"https") {
            ProxySettings record =
                MakeRecord(ProxySettings::Http, host, portValue == 0 ? 3128 : portValue);
            ProxySettings::SetField(record.user, 256, user.GetText());
            ProxySettings::SetField(record.password, 256, password.GetText());
            list.push_back(record);
        } else if (kind == u"socks") {
            // One socks entry yields two records with the same host and port, Socks4 ahead of
            // Socks5; port 0 becomes 1080 for both.
            int socksPort = portValue == 0 ? 1080 : portValue;
            ProxySettings record = MakeRecord(ProxySettings::Socks4, host, socksPort);
            ProxySettings::SetField(record.user, 256, user.GetText());
            ProxySettings::SetField(record.password, 256, password.GetText());
            list.push_back(record);
            list.push_back(MakeRecord(ProxySettings::Socks5, host, socksPort));
        }
    }
    return list;
}

// "user" and "pass" are joined to "user:pass" and give "dXNlcjpwYXNz"; the scheme word "Basic" is
// not part of the result.
ZENTO_CString MakeBasicAuthorization(ZENTO_CString user, ZENTO_CString password) {
    std::string plain = user.GetMultiByte(platform::CP_ACP);
    plain += ':';
    plain += password.GetMultiByte(platform::CP_ACP);
    std::string encoded(Base64EncodedSize(plain.size()) + 1, '\0');
    int written = Base64Encode(reinterpret_cast<const unsigned char*>(plain.data()),
                               static_cast<int>(plain.size()), encoded.data(), encoded.size());
    // A negative count is raised to 0 and gives an empty text; cast to size_t as it is, it would
    // ask for a huge size.
    encoded.resize(static_cast<size_t>(std::max(written, 0)));
    return ZENTO_CString(encoded.c_str());
}
