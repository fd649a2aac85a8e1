#include "app/StatusImages.h"

namespace {

constexpr int kStatusCount = 10;

// Away and not available share one picture, as do not authorised and
// invisible.
constexpr int kOvtpImages[kStatusCount] = {97, 96, 99, 100, 101, 103, 103, 102, 102, 98};
constexpr int kIcqImages[kStatusCount] = {105, 104, 107, 108, 109, 111, 111, 110, 110, 106};

}  // namespace

int GetStatusImageId(int protocol, int statusId) {
    const int* table = protocol == 1 ? kIcqImages : kOvtpImages;
    if (statusId < 0 || statusId >= kStatusCount) {
        statusId = 0;
    }
    return table[statusId];
}
