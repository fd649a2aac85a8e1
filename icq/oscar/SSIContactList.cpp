/*
 * Reads the server-side list from a SNAC body and converts single items both ways. The list reader
 * walks the items in order, and since the wire gives no item offsets, it finds the next one from
 * the name length and TLV byte count that the item reader has just stored. The change time sits
 * behind the last item, so one bad item ends the whole read.
 */
#include "icq/oscar/SSIContactList.h"

#include <algorithm>

#include "icq/oscar/TLVPack.h"

using namespace oscar;

int SSIContactListItem::Read(const OscarBytes& bytes, std::size_t offset) {
    std::size_t left = Remaining(bytes, offset);
    if (left < 2) {
        return 0;
    }
    const unsigned char* p = bytes.data() + offset;
    nameLength = GetU16BE(p);
    if (left < std::size_t{2} + nameLength) {
        return 0;
    }
    name = GetString(p + 2, nameLength);
    const unsigned char* fixed = p + 2 + nameLength;
    // Cannot wrap, because the check above showed that the length field and the name are there.
    left -= 2 + nameLength;
    std::uint16_t* numbers[] = {&groupId, &itemId, &itemType, &tlvByteCount};
    for (std::uint16_t* number : numbers) {
        if (left < 2) {
            return 0;
        }
        *number = GetU16BE(fixed);
        fixed += 2;
        left -= 2;
    }
    if (left < tlvByteCount) {
        return 0;
    }
    tlvs.clear();
    // The TLVs are read from a copy that ends where the count ends, so that
    // none can run past it.
    OscarBytes region(fixed, fixed + tlvByteCount);
    return ReadTlvRun(region, 0, tlvs);
}

bool SSIContactListItem::Write(OscarBytes& out, std::size_t offset) {
    // Sizes are worked out and checked before a member or out changes, which keeps the record
    // intact on refusal.
    std::size_t tlvBytes = TlvRunSize(tlvs);
    if (name.size() > 0xFFFF || tlvBytes > 0xFFFF || !TlvRunFits(tlvs)) {
        return false;
    }
    nameLength = static_cast<std::uint16_t>(name.size());
    tlvByteCount = static_cast<std::uint16_t>(tlvBytes);
    GrowTo(out, offset + kSsiItemFixedSize + nameLength + tlvByteCount);
    // Taken after GrowTo, since growing may move the storage.
    unsigned char* p = out.data() + offset;
    PutU16BE(p, nameLength);
    std::copy(name.begin(), name.end(), p + 2);
    p += 2 + nameLength;
    PutU16BE(p, groupId);
    PutU16BE(p + 2, itemId);
    PutU16BE(p + 4, itemType);
    PutU16BE(p + 6, tlvByteCount);
    return WriteTlvRun(tlvs, out, offset + kSsiItemFixedSize + nameLength);
}

int SSIContactList::Read(const OscarBytes& bytes, std::size_t offset) {
    std::size_t left = Remaining(bytes, offset);
    if (left < 1) {
        return 0;
    }
    version = bytes[offset];
    if (left < 3) {
        return 0;
    }
    itemCount = GetU16BE(bytes.data() + offset + 1);
    std::size_t position = offset + 3;
    for (std::uint16_t i = 0; i < itemCount; ++i) {
        SSIContactListItem item;
        if (!item.Read(bytes, position)) {
            return 0;
        }
        // The fixed 10 bytes are the name length and four 16-bit numbers. A 3-byte name with 6
        // bytes of TLVs advances the position by 19.
        position += kSsiItemFixedSize + item.nameLength + item.tlvByteCount;
        items.push_back(std::move(item));
    }
    if (Remaining(bytes, position) < 4) {
        return 0;
    }
    lastChangeTime = GetU32BE(bytes.data() + position);
    return 1;
}
