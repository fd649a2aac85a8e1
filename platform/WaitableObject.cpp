/*
 * Keeps a process-wide set of the addresses of live waitable objects, so that a handle can be
 * checked without touching the memory it points to. The base constructor enters the object, the
 * base destructor takes it out, and both lookups search the same set under the same lock. An
 * answer describes the moment of the lookup; it does not keep the object alive afterwards.
 */
#include "platform/WaitableObject.h"

#include <poll.h>

#include <mutex>
#include <unordered_set>

#include "platform/KernelRegistry.h"

namespace platform {

namespace detail {

HandleRegistry& Registry() {
    // Never destroyed: threads that outlive main (a lookup given up on) may
    // still close their handles while the process exits.
    static HandleRegistry& registry = *new HandleRegistry;
    return registry;
}

}  // namespace detail

WaitableObject::WaitableObject() {
    auto& registry = detail::Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.live.insert(this);
}

WaitableObject::~WaitableObject() {
    auto& registry = detail::Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    registry.live.erase(this);
}

short WaitableObject::PollEvents() const {
    return POLLIN;
}

bool IsLiveHandle(const WaitableObject* object) {
    if (object == nullptr) {
        return false;
    }
    auto& registry = detail::Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    return registry.live.count(object) != 0;
}

// The lock is held over the whole loop, so all handles are judged at one moment. A count of 0
// gives true.
bool AreLiveHandles(const WaitableObject* const* objects, std::size_t count) {
    auto& registry = detail::Registry();
    std::lock_guard<std::mutex> guard(registry.lock);
    for (std::size_t i = 0; i < count; ++i) {
        if (objects[i] == nullptr || registry.live.count(objects[i]) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace platform
