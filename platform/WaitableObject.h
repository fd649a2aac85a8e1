#pragma once
// Every kernel object the program waits on (events, semaphores, threads, and
// later socket-event handles) is one of these. A wait polls the descriptors
// of its objects and then asks each ready object, lowest index first, to
// consume one unit of its signal; an object whose unit another waiter took in
// the meantime just says no and the wait goes on.
#include <cstddef>
#include <cstdint>

namespace platform {

namespace detail {
class CountedObject;
}

class WaitableObject {
public:
    WaitableObject();
    virtual ~WaitableObject();
    WaitableObject(const WaitableObject&) = delete;
    WaitableObject& operator=(const WaitableObject&) = delete;

    // Descriptor that poll() reports as ready (PollEvents) while the object
    // may be signalled. Readiness is only a hint; TryAcquire decides.
    virtual int PollDescriptor() const = 0;
    virtual short PollEvents() const;

    // Signalled now? Consumes nothing (used by wait-all before it commits).
    virtual bool IsSignalled() = 0;
    // When signalled, takes one unit (an auto-reset event resets, a
    // semaphore counts down; a manual-reset event stays set) and returns true.
    virtual bool TryAcquire() = 0;
    // Gives back the unit of a TryAcquire that a wait-all could not complete.
    virtual void Unacquire() = 0;

    // The count behind the object when it is one of the process's own
    // events, semaphores or threads (a wait on only these needs no
    // descriptor); null for anything else.
    virtual detail::CountedObject* Counted() { return nullptr; }
};

// A handle names a live waitable object; CloseHandle destroys it.
using HANDLE = WaitableObject*;

// True while the object is alive (made and not yet closed); waits report a
// handle that is not as a failure.
bool IsLiveHandle(const WaitableObject* object);
// The same for every one of count objects, in one look.
bool AreLiveHandles(const WaitableObject* const* objects, std::size_t count);

}  // namespace platform
