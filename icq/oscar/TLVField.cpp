/*
 * Holds one type-length-value field and converts it to and from bytes, numbers and text. The
 * constructors and setters store numbers big-endian in data, the form in which Write copies them
 * out, so the typed readers work alike on built and received fields. The length is not kept apart:
 * it is the size of data.
 */
#include "icq/oscar/TLVField.h"

#include <algorithm>
#include <utility>

using namespace oscar;

TLVField::TLVField(std::uint8_t value, std::uint16_t type_) : type(type_) {
    SetUInt8(value);
}

// The argument's type picks the overload and so the wire width: a std::uint16_t of 1 is stored as
// 00 01, a std::uint32_t as 00 00 00 01.
TLVField::TLVField(std::uint16_t value, std::uint16_t type_) : type(type_) {
    SetUInt16(value);
}

TLVField::TLVField(std::uint32_t value, std::uint16_t type_) : type(type_) {
    SetUInt32(value);
}

TLVField::TLVField(std::string value, std::uint16_t type_) : type(type_) {
    SetString(std::move(value));
}

// The pointer is dereferenced at once and must not be null, unlike in the constructor below, where
// null gives an empty field.
TLVField::TLVField(const OscarBytes* value, std::uint16_t type_) : type(type_), data(*value) {}

TLVField::TLVField(const unsigned char* value, unsigned length, std::uint16_t type_) : type(type_) {
    if (value != nullptr && length != 0) {
        data.assign(value, value + length);
    }
}

int TLVField::Read(const OscarBytes& bytes, std::size_t offset) {
    std::size_t left = Remaining(bytes, offset);
    if (left < 4) {
        return 0;
    }
    const unsigned char* p = bytes.data() + offset;
    type = GetU16BE(p);
    std::uint16_t length = GetU16BE(p + 2);
    // The bytes 00 05 00 02 AB CD read as type 5 with data AB CD. If the last byte were absent, 1
    // < 2 would refuse the field, with type already overwritten.
    if (left - 4 < length) {
        return 0;
    }
    data.assign(p + 4, p + 4 + length);
    return 1;
}

bool TLVField::Write(OscarBytes& out, std::size_t offset) const {
    // Checked before out grows, so a refusal leaves out as it was.
    if (data.size() > kTlvMaxData) {
        return false;
    }
    GrowTo(out, offset + WireSize());
    unsigned char* p = out.data() + offset;
    PutU16BE(p, type);
    PutU16BE(p + 2, static_cast<std::uint16_t>(data.size()));
    std::copy(data.begin(), data.end(), p + 4);
    return true;
}

int TLVField::ReadUInt8(std::uint8_t* value) const {
    if (data.empty()) {
        return 0;
    }
    *value = data[0];
    return 1;
}

int TLVField::ReadUInt16(std::uint16_t* value) const {
    // Longer data is accepted and its first two bytes are used; on 0 the caller's value is
    // untouched.
    if (data.size() < 2) {
        return 0;
    }
    *value = GetU16BE(data.data());
    return 1;
}

int TLVField::ReadUInt32(std::uint32_t* value) const {
    if (data.size() < 4) {
        return 0;
    }
    *value = GetU32BE(data.data());
    return 1;
}

int TLVField::ReadString(std::string* value) const {
    *value = GetString(data.data(), data.size());
    // An empty field is a valid empty string, so this read does not fail.
    return 1;
}

void TLVField::SetUInt8(std::uint8_t value) {
    data.assign(1, value);
}

void TLVField::SetUInt16(std::uint16_t value) {
    data.assign(2, 0);
    PutU16BE(data.data(), value);
}

void TLVField::SetUInt32(std::uint32_t value) {
    data.assign(4, 0);
    PutU32BE(data.data(), value);
}

void TLVField::SetString(std::string value) {
    data.AssignString(value);
}
