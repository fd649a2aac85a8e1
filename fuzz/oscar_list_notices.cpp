// The server's list change notices (SNAC 0x13/8, 9 and 0x0A) on arbitrary
// bytes, applied to a roster that already holds a contact and a group.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/ICQLib.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZENTO_CVector<unsigned char> bytes(data, data + size);
    ICQLib engine;
    SSIUINEntry contact;
    contact.uin = "123456";
    contact.groupId = 1;
    contact.itemId = 2;
    engine.roster.push_back(contact);
    engine.groups.push_back({1, "Friends"});
    engine.ApplySSIItemChanges(bytes);
    engine.ApplySSIItemDeletions(bytes);
    return 0;
}
