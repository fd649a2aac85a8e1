/*
 * Turns runs of TLV fields into bytes and back. Packs delegate to the free run functions, which
 * walk the fields by advancing the offset by each one's wire size. The sign-on payload puts its
 * version word before the run, while the sign-off payload is the bare run.
 */
#include "icq/oscar/TLVPack.h"

using namespace oscar;

namespace {

constexpr std::uint32_t kSignOnVersion = 1;

}  // namespace

TLVField* TLVPack::Find(std::uint16_t type) {
    for (TLVField& field : fields) {
        if (field.type == type) {
            return &field;
        }
    }
    return nullptr;
}

const TLVField* TLVPack::Find(std::uint16_t type) const {
    // The cast is harmless because the other overload changes nothing, and the result is const
    // again.
    return const_cast<TLVPack*>(this)->Find(type);
}

int ReadTlvRun(const OscarBytes& bytes, std::size_t offset, ZENTO_CVector<TLVField>& fields) {
    // The fields are counted by their headers first, so that the list grows
    // once and each field is read in its place.
    std::size_t count = 0;
    for (std::size_t at = offset; Remaining(bytes, at) >= 4; ++count) {
        at += 4 + GetU16BE(bytes.data() + at + 2);
    }
    // A cut-off last field whose header is whole is counted too, so its trial element below also
    // has room.
    fields.reserve(fields.size() + count);
    while (offset < bytes.size()) {
        TLVField& field = fields.emplace_back();
        // One to three stray bytes at the end fail here as well; an empty run succeeds.
        if (!field.Read(bytes, offset)) {
            fields.pop_back();
            return 0;
        }
        offset += field.WireSize();
    }
    return 1;
}

std::size_t TlvRunSize(const ZENTO_CVector<TLVField>& fields) {
    std::size_t size = 0;
    for (const TLVField& field : fields) {
        // Data of 2 and 5 bytes gives 6 + 9 = 15.
        size += field.WireSize();
    }
    return size;
}

bool TlvRunFits(const ZENTO_CVector<TLVField>& fields) {
    for (const TLVField& field : fields) {
        if (field.data.size() > kTlvMaxData) {
            return false;
        }
    }
    return true;
}

bool WriteTlvRun(const ZENTO_CVector<TLVField>& fields, OscarBytes& out, std::size_t offset) {
    // Checking every field first keeps a late oversized one from leaving a half-written run.
    if (!TlvRunFits(fields)) {
        return false;
    }
    for (const TLVField& field : fields) {
        field.Write(out, offset);
        offset += field.WireSize();
    }
    return true;
}

int TLVPack::Read(const OscarBytes& bytes, std::size_t offset) {
    fields.clear();
    return ReadTlvRun(bytes, offset, fields);
}

bool TLVPack::Write(OscarBytes& out, std::size_t offset) const {
    return WriteTlvRun(fields, out, offset);
}

int SignOnPacket::Read(const OscarBytes& bytes, std::size_t offset) {
    if (Remaining(bytes, offset) < 4 || GetU32BE(bytes.data() + offset) != kSignOnVersion) {
        return 0;
    }
    return TLVPack::Read(bytes, offset + 4);
}

bool SignOnPacket::Write(OscarBytes& out, std::size_t offset) const {
    // Checked before the version word goes in, since the base's own check would come after out had
    // changed.
    if (!TlvRunFits(fields)) {
        return false;
    }
    GrowTo(out, offset + 4);
    PutU32BE(out.data() + offset, kSignOnVersion);
    return TLVPack::Write(out, offset + 4);
}

int SignOffPacket::Read(const OscarBytes& bytes, std::size_t offset) {
    return TLVPack::Read(bytes, offset);
}

bool SignOffPacket::Write(OscarBytes& out, std::size_t offset) const {
    return TLVPack::Write(out, offset);
}
