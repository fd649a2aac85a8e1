#pragma once
// Addresses of the live kernel objects, so that a wait or a close on a
// handle that was never made or already closed fails instead of crashing.
#include <mutex>
#include <unordered_set>

#include "platform/WaitableObject.h"

namespace platform::detail {

struct HandleRegistry {
    std::mutex lock;
    std::unordered_set<const WaitableObject*> live;
};

HandleRegistry& Registry();

}  // namespace platform::detail
