// The server-side list and icon readers on arbitrary bytes: the whole list
// of SNAC 0x13/6, one item, and the icon reply.
#include <cstddef>
#include <cstdint>

#include "icq/oscar/ICQIconRecords.h"
#include "icq/oscar/SSIContactList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    OscarBytes bytes(data, data + size);
    SSIContactList list;
    if (list.Read(bytes, 0)) {
        OscarBytes again;
        for (SSIContactListItem& item : list.items) {
            item.Write(again, again.size());
        }
    }
    SSIContactListItem item;
    item.Read(bytes, 0);
    ICQIconReply reply;
    reply.Read(bytes, 0);
    return 0;
}
