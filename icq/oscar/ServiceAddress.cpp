/*
 * Extracts the next server's host, port and cookie from OSCAR replies. A migration notice is
 * stripped of its family list, its TLVs are parsed, and the address text in TLV 5 is then split at
 * the colon.
 */
#include "icq/oscar/ServiceAddress.h"

#include "icq/oscar/TLVPack.h"

namespace {

constexpr std::int32_t kMaxPort = 65535;
constexpr std::uint16_t kAddressTlv = 0x0005;
constexpr std::uint16_t kCookieTlv = 0x0006;

}  // namespace

bool SplitServiceAddress(const std::string& text, std::string* host, std::int32_t* port) {
    std::size_t colon = text.find(':');
    if (colon == std::string::npos || colon + 1 == text.size()) {
        return false;
    }
    std::int32_t value = 0;
    for (std::size_t i = colon + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        // Checking after each digit keeps value at 655359 or less, so a long digit string cannot
        // overflow. Parsing stops at the first non-digit: "host:443x" gives 443.
        value = value * 10 + (text[i] - '0');
        if (value > kMaxPort) {
            return false;
        }
    }
    *host = text.substr(0, colon);
    *port = value;
    return true;
}

bool TakeServerAndCookie(const TLVPack& fields, std::string* host, std::int32_t* port,
                         OscarBytes* cookie) {
    const TLVField* address = fields.Find(kAddressTlv);
    const TLVField* granted = fields.Find(kCookieTlv);
    std::string text;
    if (address == nullptr || granted == nullptr || !address->ReadString(&text) ||
        !SplitServiceAddress(text, host, port)) {
        return false;
    }
    *cookie = granted->data;
    return true;
}

bool ReadMigrationNotice(const OscarBytes& data, std::string* host, std::int32_t* port,
                         OscarBytes* cookie) {
    if (data.size() < 2) {
        return false;
    }
    // The 2-byte count is followed by 2 bytes per family, so 3 families put the TLVs at offset 8.
    std::size_t tlvsAt = 2 + 2 * std::size_t{oscar::GetU16BE(data.data())};
    if (tlvsAt > data.size()) {
        return false;
    }
    TLVPack fields;
    fields.Read(data, tlvsAt);  // the whole fields before a cut-short one count
    return TakeServerAndCookie(fields, host, port, cookie);
}
