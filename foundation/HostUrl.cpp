/*
 * Cuts the host, the port and the path out of server addresses and reads the ports of a connect
 * target. Each function scans zero-terminated UTF-16 and answers 1 or 0, or a list of ports. The
 * ones that write text check their pointers but not the room behind them, so the caller must size
 * the buffer as the header says. ParsePortList builds on GetPortFromAddress, and
 * GetUrlPathWithoutQuery on GetPathFromUrl.
 */
#include "foundation/HostUrl.h"

#include <string_view>

#include "foundation/TextFunctions.h"
#include "foundation/ZENTO_CString.h"

namespace {

constexpr int kMaxPortDigits = 1024;

bool IsDigit(char16_t c) {
    return c >= u'0' && c <= u'9';
}

// The result points into the caller's text and lives no longer than it; without "://" it is the
// text's own start.
const char16_t* AfterScheme(const char16_t* url) {
    std::u16string_view u(url);
    size_t at = u.find(u"://");
    return at == std::u16string_view::npos ? url : url + at + 3;
}

void CopyOut(char16_t* out, const char16_t* from, size_t count) {
    for (size_t i = 0; i < count; ++i) out[i] = from[i];
    out[count] = 0;
}

// The port a run of decimal digits names, or -1 when it is not one.
int PortValue(const char16_t* digits) {
    int value = 0;
    int count = 0;
    for (; IsDigit(digits[count]); ++count) {
        value = value * 10 + (digits[count] - u'0');
        // Tested after every digit, so the value never passes 655359 and a long run of digits
        // cannot overflow the int.
        if (value > 65535)
            return -1;
    }
    return count == 0 ? -1 : value;
}

bool StartsWithNoCase(const char16_t* text, const char16_t* prefix) {
    size_t n = std::u16string_view(prefix).size();
    return std::u16string_view(text).size() >= n &&
           WcsCompareNoCaseN(text, prefix, static_cast<int>(n)) == 0;
}

}  // namespace

int GetHostFromUrl(const char16_t* url, char16_t* out) {
    if (url == nullptr || out == nullptr)
        return 0;
    const char16_t* start = AfterScheme(url);
    std::u16string_view rest(start);
    size_t slash = rest.find(u'/');
    size_t colon = rest.find(u':');
    size_t end = rest.size();
    // A colon ends the host only when it stands before the first slash: "host:80/x" ends at the
    // colon, "host/a:b" at the slash.
    if (colon != std::u16string_view::npos &&
        (slash == std::u16string_view::npos || colon < slash)) {
        end = colon;
    } else if (slash != std::u16string_view::npos) {
        end = slash;
    }
    CopyOut(out, start, end);
    return 1;
}

int GetPortFromAddress(const char16_t* text, unsigned short* port) {
    if (text == nullptr || port == nullptr)
        return 0;
    const char16_t* p = text;
    while (*p && !(p[0] == u':' && IsDigit(p[1]))) ++p;
    if (*p == 0)
        return 0;
    ++p;
    int digits = 0;
    while (IsDigit(p[digits])) ++digits;
    if (digits >= kMaxPortDigits)
        return 0;
    int value = PortValue(p);
    if (value < 0)
        return 0;  // beyond 65535: refused rather than wrapped
    *port = static_cast<unsigned short>(value);
    return 1;
}

int GetPathFromUrl(const char16_t* url, char16_t* out) {
    if (url == nullptr || out == nullptr || *url == 0)
        return 0;
    const char16_t* start = AfterScheme(url);
    std::u16string_view rest(start);
    size_t slash = rest.find(u'/');
    // A url that ends with its host still has a path, the root "/".
    if (slash == std::u16string_view::npos) {
        CopyOut(out, u"/", 1);
    } else {
        CopyOut(out, start + slash, rest.size() - slash);
    }
    return 1;
}

int IsIpAddress(const char16_t* text) {
    if (text == nullptr || std::u16string_view(text).size() < 7)
        return 0;
    int dots = 0;
    int octet = 0;
    bool inAddress = true;  // the dotted part ends at the first ':'
    for (const char16_t* p = text; *p; ++p) {
        if (*p == u'.') {
            // A dot needs a digit behind it, so "1.2.3." is refused, and a fourth dot ends the
            // check.
            if (!IsDigit(p[1]) || ++dots > 3)
                return 0;
            octet = 0;
        } else if (*p == u':') {
            inAddress = false;
        } else if (IsDigit(*p)) {
            if (inAddress) {
                octet = octet * 10 + (*p - u'0');
                if (octet > 255)
                    return 0;
            }
        } else {
            return 0;
        }
    }
    return dots == 3 ? 1 : 0;
}

int IsHttpOrFtpUrl(const char16_t* text) {
    if (text == nullptr)
        return 0;
    return (StartsWithNoCase(text, u"http://") || StartsWithNoCase(text, u"ftp://")) ? 1 : 0;
}

std::vector<unsigned short> ParsePortList(const char16_t* target) {
    std::vector<unsigned short> ports;
    if (target == nullptr)
        return ports;
    std::u16string_view t(target);
    size_t brace = t.find(u'{');
    if (brace != std::u16string_view::npos) {
        ZENTO_CString rest(target + brace + 1);
        int close = rest.Find(u'}');
        // Once a brace is seen the list alone counts: without its closing brace the result is
        // empty, and no scheme default is tried. "host:{80;x;443}" gives 80 and 443.
        if (close < 0)
            return ports;
        ZENTO_CString list = rest.Left(close);
        ZENTO_CString semicolon(u";");
        int count = GetTokenCount(list, semicolon);
        for (int i = 0; i < count; ++i) {
            int value = PortValue(GetToken(list, semicolon, i).GetText());
            if (value >= 0)
                ports.push_back(static_cast<unsigned short>(value));
        }
        return ports;
    }
    unsigned short port = 0;
    // A port written in the target wins over the scheme's default. A bare "host" matches none of
    // the three and gives an empty list.
    if (GetPortFromAddress(target, &port)) {
        ports.push_back(port);
    } else if (StartsWithNoCase(target, u"http://")) {
        ports.push_back(80);
    } else if (StartsWithNoCase(target, u"ftp://")) {
        ports.push_back(21);
    }
    return ports;
}

int GetUrlPathWithoutQuery(const char16_t* url, char16_t* out) {
    if (url == nullptr || out == nullptr)
        return 0;
    // The path is a tail of the url or "/" alone, so the url's length plus two holds it with its
    // terminator.
    std::u16string scratch(std::u16string_view(url).size() + 2, u'\0');
    if (!GetPathFromUrl(url, scratch.data()))
        return 0;
    std::u16string path(scratch.c_str());
    // find gives npos when the mark is absent, and substr then keeps everything. "/a?b=1" and
    // "/a&b=1" both become "/a".
    path = path.substr(0, path.find(u'?'));
    path = path.substr(0, path.find(u'&'));
    CopyOut(out, path.c_str(), path.size());
    return 1;
}
