#pragma once
// One tagged value of OSCAR: a 16-bit type, a 16-bit length and the data.
// Numbers in the data stay big-endian, as on the wire.
#include <cstddef>
#include <cstdint>
#include <string>

#include "icq/oscar/OscarBytes.h"

// The most data a 16-bit length field can carry.
constexpr std::size_t kTlvMaxData = 0xFFFF;

struct TLVField {
    TLVField() = default;
    TLVField(std::uint8_t value, std::uint16_t type);
    TLVField(std::uint16_t value, std::uint16_t type);
    TLVField(std::uint32_t value, std::uint16_t type);
    TLVField(std::string value, std::uint16_t type);
    TLVField(const OscarBytes* value, std::uint16_t type);
    // A null pointer or a length of 0 gives empty data.
    TLVField(const unsigned char* value, unsigned length, std::uint16_t type);

    // 1 when a whole field stands at offset; the caller advances by 4 + data size.
    int Read(const OscarBytes& bytes, std::size_t offset);
    // false, with out untouched, when the data exceeds the 16-bit length.
    bool Write(OscarBytes& out, std::size_t offset) const;
    // Bytes the field takes on the wire.
    std::size_t WireSize() const { return 4 + data.size(); }

    // The leading 1, 2 or 4 data bytes as a big-endian number; 0 when too short.
    int ReadUInt8(std::uint8_t* value) const;
    int ReadUInt16(std::uint16_t* value) const;
    int ReadUInt32(std::uint32_t* value) const;
    int ReadString(std::string* value) const;

    void SetUInt8(std::uint8_t value);
    void SetUInt16(std::uint16_t value);
    void SetUInt32(std::uint32_t value);
    void SetString(std::string value);

    std::uint16_t type = 0;
    OscarBytes data;
};
