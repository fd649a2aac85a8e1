/*
 * Translates presence both ways, by a table of bits for incoming values and a switch for outgoing
 * ones. The two are not exact inverses, because offline has no outgoing flag.
 */
#include "icq/session/IcqStatusMap.h"

namespace {

// Tested in this order: the first bit present decides.
constexpr struct {
    std::uint32_t bit;
    ImStatus id;
} kIncoming[] = {
    {0x1000, ImStatusOffline},      {0x0001, ImStatusAway}, {0x0002, ImStatusDoNotDisturb},
    {0x0004, ImStatusNotAvailable}, {0x0010, ImStatusBusy}, {0x0020, ImStatusFreeForChat},
    {0x0100, ImStatusInvisible},
};

}  // namespace

ImStatus ImStatusFromIcq(std::uint32_t status) {
    for (const auto& entry : kIncoming) {
        // A value of 0x0003 gives away, since 0x0001 is tested before 0x0002; 0x1000 outranks all
        // the others.
        if (status & entry.bit) {
            return entry.id;
        }
    }
    return ImStatusOnline;
}

std::uint32_t IcqFlagsFromImStatus(std::int32_t id) {
    switch (id) {
        case ImStatusAway:
            return 0x0001;
        case ImStatusFreeForChat:
            return 0x0020;
        case ImStatusDoNotDisturb:
            return 0x0002;
        case ImStatusNotAvailable:
            return 0x0004;
        case ImStatusBusy:
            return 0x0010;
        case ImStatusInvisible:
            return 0x0100;
        // Offline also lands here, and ImStatusFromIcq would read the 0 as online.
        default:
            return 0;
    }
}
