#pragma once
// What the server-side list edits share: the SNACs of family 0x13 they send,
// the result codes they report, and how they write a code and an id.
#include <cstdint>

#include "icq/oscar/OscarBytes.h"

namespace listedit {

constexpr std::uint16_t kListFamily = 0x13;
constexpr std::uint16_t kAdd = 0x08;
constexpr std::uint16_t kModify = 0x09;
constexpr std::uint16_t kDelete = 0x0A;
constexpr std::uint16_t kAck = 0x0E;

constexpr std::uint16_t kCodeNotFound = 2;
constexpr std::uint16_t kCodeNoReply = 4;
constexpr std::uint16_t kCodeEmptyName = 10;
constexpr std::uint16_t kCodeNoFreeId = 12;
constexpr std::uint16_t kCodeNeedsAuthorization = 14;

// Every result pointer may be null.
inline void SetResult(std::uint16_t* result, std::uint16_t code) {
    if (result != nullptr) {
        *result = code;
    }
}

// Appends an id as the list's records carry it, big-endian.
inline void PutU16(OscarBytes& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value >> 8));
    out.push_back(static_cast<unsigned char>(value & 0xFF));
}

}  // namespace listedit
