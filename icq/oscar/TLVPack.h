#pragma once
// A list of TLV fields in wire order, and the two frame payloads made of one:
// the sign-on payload (a version word 1, then the fields) and the sign-off
// payload (the fields alone).
#include <cstddef>
#include <cstdint>

#include "icq/oscar/TLVField.h"

class TLVPack {
public:
    virtual ~TLVPack() = default;

    // The first field of that type in list order, or null.
    TLVField* Find(std::uint16_t type);
    const TLVField* Find(std::uint16_t type) const;

    // Replaces the list by the fields from offset to the end; 0 on a truncated
    // field (the whole fields before it are kept).
    virtual int Read(const OscarBytes& bytes, std::size_t offset);
    // false, with out untouched, when a field's data exceeds its 16-bit length.
    virtual bool Write(OscarBytes& out, std::size_t offset) const;

    ZENTO_CVector<TLVField> fields;
};

// Reads fields back to back from offset to the end of bytes into fields.
int ReadTlvRun(const OscarBytes& bytes, std::size_t offset, ZENTO_CVector<TLVField>& fields);
// Writes fields back to back from offset; false, with out untouched, when one
// of them cannot be represented.
bool WriteTlvRun(const ZENTO_CVector<TLVField>& fields, OscarBytes& out, std::size_t offset);
// true when every field's data fits its 16-bit length.
bool TlvRunFits(const ZENTO_CVector<TLVField>& fields);
// Bytes the fields take on the wire.
std::size_t TlvRunSize(const ZENTO_CVector<TLVField>& fields);

class SignOnPacket : public TLVPack {
public:
    // 0, with the list as it was, unless a version word 1 stands at offset.
    int Read(const OscarBytes& bytes, std::size_t offset) override;
    bool Write(OscarBytes& out, std::size_t offset) const override;
};

class SignOffPacket : public TLVPack {
public:
    int Read(const OscarBytes& bytes, std::size_t offset) override;
    bool Write(OscarBytes& out, std::size_t offset) const override;
};
