/*
 * Splits a proxy line at semicolons, then each piece into key and value, and writes the known keys
 * into the caller's record. ParseProxyText does the splitting, Apply picks the field, and
 * ApplyType and LeadingNumber convert the values that are not plain text. Unknown keys and types
 * are passed over without an error.
 */
#include "icq/session/ProxyText.h"

#include <climits>
#include <cstdint>

#include "foundation/TextFunctions.h"

namespace {

constexpr int kPieces = 4;

// The leading decimal digits; 0 without any, the largest int past it.
int LeadingNumber(const std::u16string& text) {
    std::int64_t value = 0;
    for (char16_t c : text) {
        if (c < u'0' || c > u'9') {
            break;
        }
        value = value * 10 + (c - u'0');
        // Checked after each digit, so the 64-bit value stays near ten times INT_MAX at most and
        // cannot overflow however long the text is. "1080abc" gives 1080 and "-1" gives 0.
        if (value > INT_MAX) {
            return INT_MAX;
        }
    }
    return static_cast<int>(value);
}

// The match is exact and in lower case; any other word leaves the type as it was.
void ApplyType(const std::u16string& value, ProxySettings& settings) {
    if (value == u"socks5") {
        settings.type = ProxySettings::Socks5;
    } else if (value == u"socks4") {
        settings.type = ProxySettings::Socks4;
    } else if (value == u"http") {
        settings.type = ProxySettings::Http;
    } else if (value == u"https") {
        settings.type = ProxySettings::DirectToo;
    }
}

void Apply(const std::u16string& key, const std::u16string& value, ProxySettings& settings) {
    if (key == u"host") {
        ProxySettings::SetField(settings.host, static_cast<int>(std::size(settings.host)),
                                value.c_str());
    } else if (key == u"port") {
        settings.port = LeadingNumber(value);
    } else if (key == u"username") {
        // A user name alone switches authorisation on; a password without one does not.
        settings.authorise = 1;
        ProxySettings::SetField(settings.user, static_cast<int>(std::size(settings.user)),
                                value.c_str());
    } else if (key == u"password") {
        ProxySettings::SetField(settings.password, static_cast<int>(std::size(settings.password)),
                                value.c_str());
    } else if (key == u"type") {
        ApplyType(value, settings);
    }
}

}  // namespace

void ParseProxyText(std::u16string text, ProxySettings* settings) {
    if (settings == nullptr) {
        return;
    }
    const ZENTO_CString whole(text);
    for (int i = 0; i < kPieces; ++i) {
        ZENTO_CString piece = GetToken(whole, ZENTO_CString(u";"), i);
        if (piece.GetLength() == 0) {
            continue;
        }
        std::u16string key = GetToken(piece, ZENTO_CString(u"="), 0).ToStdString();
        std::u16string value = GetToken(piece, ZENTO_CString(u"="), 1).ToStdString();
        // An empty value is skipped, so a text cannot be used to blank a field that is already
        // set.
        if (key.empty() || value.empty()) {
            continue;
        }
        Apply(key, value, *settings);
    }
}
