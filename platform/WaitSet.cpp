/*
 * Keeps a fixed group of handles registered in one epoll set for repeated waits. The constructor
 * registers the descriptors and switches counted objects to polling, Wait turns reported events
 * into an acquired handle, and the destructor undoes the switch. Without an epoll set, Wait falls
 * back to WaitForMultipleObjects.
 */
#include "platform/WaitSet.h"

#include <poll.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "platform/KernelObjects.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

// Only these three flags are carried over; epoll reports errors and hang-ups unasked.
std::uint32_t EpollEvents(short pollEvents) {
    std::uint32_t events = 0;
    if (pollEvents & POLLIN) {
        events |= EPOLLIN;
    }
    if (pollEvents & POLLOUT) {
        events |= EPOLLOUT;
    }
    if (pollEvents & POLLRDHUP) {
        events |= EPOLLRDHUP;
    }
    return events;
}

}  // namespace

WaitSet::WaitSet(const HANDLE* handles, DWORD count) {
    if (handles == nullptr || count == 0 || count > MAXIMUM_WAIT_OBJECTS ||
        !AreLiveHandles(handles, count)) {
        // Leaves m_count at 0, by which Wait tells bad arguments, answered with WAIT_FAILED, from
        // a set that merely could not be made.
        return;
    }
    std::copy(handles, handles + count, m_handles.begin());
    m_count = count;
    m_epoll = epoll_create1(EPOLL_CLOEXEC);
    for (DWORD i = 0; m_epoll >= 0 && i < count; ++i) {
        epoll_event event{};
        event.events = EpollEvents(handles[i]->PollEvents());
        // The index comes back with each event and leads Wait to the handle.
        event.data.u32 = i;
        const int descriptor = handles[i]->PollDescriptor();
        // epoll refuses a descriptor it already holds, so two handles sharing one end up here.
        if (descriptor < 0 || epoll_ctl(m_epoll, EPOLL_CTL_ADD, descriptor, &event) != 0) {
            close(m_epoll);
            m_epoll = -1;
        }
    }
    // Counted objects are mirrored in their descriptors for as long as the
    // set may be waited on.
    for (DWORD i = 0; m_epoll >= 0 && i < count; ++i) {
        // Begun only after every descriptor was added, so a failed registration has no BeginPoll
        // to undo.
        if (detail::CountedObject* counted = handles[i]->Counted()) {
            counted->BeginPoll();
        }
    }
}

WaitSet::~WaitSet() {
    if (m_epoll < 0) {
        return;
    }
    for (DWORD i = 0; i < m_count; ++i) {
        // A handle closed in the meantime is skipped, not dereferenced.
        if (IsLiveHandle(m_handles[i])) {
            if (detail::CountedObject* counted = m_handles[i]->Counted()) {
                counted->EndPoll();
            }
        }
    }
    close(m_epoll);
}

DWORD WaitSet::Wait(DWORD milliseconds) {
    if (m_epoll < 0) {
        return m_count == 0
                   ? WAIT_FAILED
                   : WaitForMultipleObjects(m_count, m_handles.data(), FALSE, milliseconds);
    }
    if (!AreLiveHandles(m_handles.data(), m_count)) {
        return WAIT_FAILED;
    }
    const Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    int timeoutMs = detail::WholeTimeout(milliseconds);
    std::array<epoll_event, MAXIMUM_WAIT_OBJECTS> events;
    for (;;) {
        const int got = epoll_wait(m_epoll, events.data(), static_cast<int>(m_count), timeoutMs);
        // An interrupted wait goes on with nothing marked ready, then checks the deadline and
        // sleeps for what is left.
        if (got < 0 && errno != EINTR) {
            return WAIT_FAILED;
        }
        if (got == 0) {
            return WAIT_TIMEOUT;
        }
        std::array<bool, MAXIMUM_WAIT_OBJECTS> ready{};
        for (int i = 0; i < got; ++i) {
            ready[events[static_cast<std::size_t>(i)].data.u32] = true;
        }
        // Lowest index wins whatever order the set reported them in.
        for (DWORD i = 0; i < m_count; ++i) {
            // Another thread may have taken the unit since the report; the wait then continues.
            // Handles after the winner are not acquired.
            if (ready[i] && m_handles[i]->TryAcquire()) {
                return WAIT_OBJECT_0 + i;
            }
        }
        if (milliseconds != INFINITE && Clock::now() >= deadline) {
            return WAIT_TIMEOUT;
        }
        timeoutMs = detail::TimeoutLeft(milliseconds, deadline);
    }
}

}  // namespace platform
