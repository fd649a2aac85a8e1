#pragma once
// Byte tables for the OSCAR record tests, written as hex text.
#include <cctype>
#include <cstdint>
#include <string>

#include "icq/oscar/OscarBytes.h"
#include "tests/peers/OscarWire.h"

// "2A 01 00-0a" → the bytes; anything but hex digits separates them.
inline OscarBytes Hex(const std::string& text) {
    OscarBytes out;
    int high = -1;
    for (char c : text) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) {
            continue;
        }
        int digit = std::isdigit(static_cast<unsigned char>(c))
                        ? c - '0'
                        : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            out.push_back(static_cast<unsigned char>(high << 4 | digit));
            high = -1;
        }
    }
    return out;
}

inline std::string ToHex(const OscarBytes& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char b : bytes) {
        if (!out.empty()) {
            out += ' ';
        }
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

inline OscarBytes Bytes(const std::string& text) {
    return OscarBytes(reinterpret_cast<const unsigned char*>(text.data()),
                      reinterpret_cast<const unsigned char*>(text.data()) + text.size());
}

// The first count bytes (all of them when there are fewer).
inline OscarBytes Head(const OscarBytes& bytes, std::size_t count) {
    count = count < bytes.size() ? count : bytes.size();
    return OscarBytes(bytes.data(), bytes.data() + count);
}

// The text as UTF-16 big-endian bytes in a byte string, as a server stores
// a message text without its encoding.
inline std::string Utf16BigEndian(const std::u16string& text) {
    return peers::oscar::ToText(peers::oscar::Utf16Be(text));
}
