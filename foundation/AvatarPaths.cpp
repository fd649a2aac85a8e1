/*
 * Derives two strings from a contact's address: the path of a local .jpg and the URL of the
 * picture. Both go through SplitAddress, which keeps the user part and only the first label of the
 * domain. The path is built only for addresses that pass the strict check. The URL needs just an
 * '@' and a bounded length, because PercentEncode escapes whatever else the parts contain.
 */
#include "foundation/AvatarPaths.h"

#include "foundation/FileUtils.h"
#include "foundation/ZENTO_CString.h"
#include "platform/Config.h"

namespace {

// No '\', '/' or ':' passes, so a part cannot add a folder or drive to the file name. '@' fails
// too, which is why the caller skips its one position.
bool IsAddressCharacter(char16_t ch) {
    return (ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') ||
           ch == u'.' || ch == u'_' || ch == u'+' || ch == u'-';
}

struct AddressParts {
    std::u16string user;
    std::u16string domainLabel;
    bool hasAt = false;
};

AddressParts SplitAddress(const std::u16string& address) {
    AddressParts parts;
    std::size_t at = address.find(u'@');
    if (at == std::u16string::npos) {
        parts.user = address;
        return parts;
    }
    parts.hasAt = true;
    parts.user = address.substr(0, at);
    std::size_t dot = address.find(u'.', at + 1);
    parts.domainLabel =
        address.substr(at + 1, dot == std::u16string::npos ? std::u16string::npos : dot - at - 1);
    return parts;
}

bool IsUnreserved(unsigned char byte) {
    return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') ||
           (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' || byte == '_' || byte == '~';
}

// The part's bytes in code page 1251, as the server has always been sent
// them, with everything outside the unreserved set escaped.
std::u16string PercentEncode(const std::u16string& part) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string bytes = WStringToString(part, 1251);
    std::u16string encoded;
    for (char ch : bytes) {
        // char may be signed: a negative value would make the kHex index below negative. As
        // unsigned, 0xE0 gives indexes 14 and 0, hence "%E0".
        auto byte = static_cast<unsigned char>(ch);
        if (IsUnreserved(byte)) {
            encoded.push_back(static_cast<char16_t>(byte));
            continue;
        }
        encoded.push_back(u'%');
        encoded.push_back(static_cast<char16_t>(kHex[byte >> 4]));
        encoded.push_back(static_cast<char16_t>(kHex[byte & 0x0F]));
    }
    return encoded;
}

std::u16string AvatarBaseUrl() {
    std::u16string base =
        StringToWString(platform::GetConfig(kAvatarUrlKey, kDefaultAvatarBaseUrl), 65001);
    // The domain label is appended directly to the base, so a configured URL without a closing
    // slash would run into it.
    if (base.empty() || base.back() != u'/') {
        base.push_back(u'/');
    }
    return base;
}

}  // namespace

bool IsValidAvatarAddress(const std::u16string& address) {
    if (address.empty() || address.size() > kMaxAvatarAddressLength) {
        return false;
    }
    std::size_t at = address.find(u'@');
    // Refusing an '@' in last place also keeps the final read of address[at + 1] within the text.
    if (at == std::u16string::npos || at == 0 || at + 1 == address.size() ||
        address.find(u'@', at + 1) != std::u16string::npos) {
        return false;
    }
    for (std::size_t i = 0; i < address.size(); ++i) {
        if (i != at && !IsAddressCharacter(address[i])) {
            return false;
        }
    }
    // The domain label must name something: "user@.org" has none.
    return address[at + 1] != u'.';
}

std::u16string GetAvatarFilePath(const std::u16string& address) {
    if (!IsValidAvatarAddress(address)) {
        return {};
    }
    AddressParts parts = SplitAddress(address);
    return GetModuleDirectory() + kAvatarFolder + parts.domainLabel + u"." + parts.user + u".jpg";
}

std::u16string GetAvatarUrl(const std::u16string& address, int screenScale) {
    if (address.size() > kMaxAvatarAddressLength) {
        return {};
    }
    AddressParts parts = SplitAddress(address);
    if (!parts.hasAt) {
        return {};
    }
    return AvatarBaseUrl() + PercentEncode(parts.domainLabel) + u"/" + PercentEncode(parts.user) +
           (screenScale == 1 ? u"/_ovtpavatarsmall" : u"/_ovtpavatarbig");
}
