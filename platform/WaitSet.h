#pragma once
// A wait on the same few handles turn after turn, as a connection thread's
// socket loop makes: the descriptors are hooked into one epoll set once, so
// that a quiet turn is one epoll_wait, where a poll() would hook into every
// descriptor and out again on each turn (about a fifth more per wake).
// Wait answers exactly as WaitForMultipleObjects(count, handles, FALSE, ms);
// where the set cannot be made (two handles on one descriptor, one with
// none) it is that wait.
#include <array>

#include "platform/Kernel.h"

namespace platform {

class WaitSet {
public:
    // The handles must stay open, and a socket event tied to the same
    // socket and mask, while the set lives.
    WaitSet(const HANDLE* handles, DWORD count);
    ~WaitSet();
    WaitSet(const WaitSet&) = delete;
    WaitSet& operator=(const WaitSet&) = delete;

    DWORD Wait(DWORD milliseconds);
    // Whether the waits go through the epoll set (false: plain waits).
    bool Registered() const { return m_epoll >= 0; }

private:
    std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> m_handles{};
    DWORD m_count = 0;
    int m_epoll = -1;
};

}  // namespace platform
