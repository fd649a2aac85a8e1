#include <linux/futex.h>
#include <poll.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <limits>
#include <vector>

#include "platform/Kernel.h"
#include "platform/KernelObjects.h"

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;

bool Expired(DWORD milliseconds, Clock::time_point deadline) {
    return milliseconds != INFINITE && Clock::now() >= deadline;
}

// What one poll saw.
enum class Polled { Failed, Ready, TimedOut, Interrupted };

// Blocks until one of the descriptors is ready or the time-out (poll()'s
// terms) is up, leaving in ready which of them poll reported. Waits take no
// heap memory: the message loop waits once per turn.
Polled PollSome(const HANDLE* objects, std::size_t count, int timeoutMs,
                std::array<bool, MAXIMUM_WAIT_OBJECTS>& ready) {
    std::array<pollfd, MAXIMUM_WAIT_OBJECTS> fds;
    for (std::size_t i = 0; i < count; ++i) {
        fds[i] = pollfd{objects[i]->PollDescriptor(), objects[i]->PollEvents(), 0};
    }
    int result = poll(fds.data(), count, timeoutMs);
    if (result < 0) {
        return errno == EINTR ? Polled::Interrupted : Polled::Failed;
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (fds[i].revents & POLLNVAL) {
            return Polled::Failed;
        }
        ready[i] = result > 0 && fds[i].revents != 0;
    }
    return result == 0 ? Polled::TimedOut : Polled::Ready;
}

// Sleeps on the word until it is no longer `seen`, a signal comes or the
// deadline passes.
void SleepOn(detail::Sleeper& sleeper, std::uint32_t seen, DWORD milliseconds,
             Clock::time_point deadline) {
    timespec limit{};
    const timespec* timeout = nullptr;
    if (milliseconds != INFINITE) {
        const auto left =
            std::chrono::duration_cast<std::chrono::nanoseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return;
        }
        limit.tv_sec = static_cast<time_t>(left.count() / 1000000000);
        limit.tv_nsec = static_cast<long>(left.count() % 1000000000);
        timeout = &limit;
    }
    syscall(SYS_futex, &sleeper.word, FUTEX_WAIT_PRIVATE, seen, timeout, nullptr, 0);
}

// A wait on the process's own objects only: the thread registers with each
// and sleeps on its futex word, which every rise of a count bumps; a unit
// given between the look and the sleep has bumped the word already, so the
// sleep ends at once.
DWORD WaitAnyCounted(const HANDLE* objects, std::size_t count, DWORD milliseconds,
                     Clock::time_point deadline) {
    std::array<detail::CountedObject*, MAXIMUM_WAIT_OBJECTS> counted;
    for (std::size_t i = 0; i < count; ++i) {
        counted[i] = objects[i]->Counted();
    }
    detail::Sleeper& sleeper = detail::ThisThreadSleeper();
    const bool sleeps = milliseconds != 0;
    if (sleeps) {
        for (std::size_t i = 0; i < count; ++i) {
            counted[i]->AddSleeper(&sleeper);
        }
    }
    DWORD result = WAIT_TIMEOUT;
    for (;;) {
        const std::uint32_t seen = sleeper.word.load(std::memory_order_acquire);
        std::size_t i = 0;
        while (i < count && !counted[i]->TryAcquire()) {
            ++i;
        }
        if (i < count) {
            result = WAIT_OBJECT_0 + static_cast<DWORD>(i);
            break;
        }
        if (!sleeps || Expired(milliseconds, deadline)) {
            break;
        }
        SleepOn(sleeper, seen, milliseconds, deadline);
    }
    if (sleeps) {
        for (std::size_t i = 0; i < count; ++i) {
            counted[i]->RemoveSleeper(&sleeper);
        }
    }
    return result;
}

bool AllCounted(const HANDLE* objects, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (objects[i]->Counted() == nullptr) {
            return false;
        }
    }
    return true;
}

DWORD WaitAny(const HANDLE* objects, std::size_t count, DWORD milliseconds,
              Clock::time_point deadline) {
    if (AllCounted(objects, count)) {
        return WaitAnyCounted(objects, count, milliseconds, deadline);
    }
    detail::PollScope polling(objects, count);
    // Every object is mirrored in its descriptor while the scope lasts, so
    // the poll alone says which may be signalled: a socket's own look is a
    // system call, and an idle wait makes only the one poll.
    std::array<bool, MAXIMUM_WAIT_OBJECTS> ready;
    // A quiet wait looks at the clock only for its deadline.
    int timeoutMs = detail::WholeTimeout(milliseconds);
    for (;;) {
        const Polled polled = PollSome(objects, count, timeoutMs, ready);
        if (polled == Polled::Failed) {
            return WAIT_FAILED;
        }
        if (polled == Polled::TimedOut) {
            return WAIT_TIMEOUT;
        }
        // Lowest index wins whatever order poll reported them in.
        for (std::size_t i = 0; polled == Polled::Ready && i < count; ++i) {
            if (ready[i] && objects[i]->TryAcquire()) {
                return WAIT_OBJECT_0 + static_cast<DWORD>(i);
            }
        }
        if (Expired(milliseconds, deadline)) {
            return WAIT_TIMEOUT;
        }
        timeoutMs = detail::TimeoutLeft(milliseconds, deadline);
    }
}

// Takes one unit of every object, or none: a unit taken before a later
// object turned out empty is given back.
bool AcquireAll(const std::vector<HANDLE>& objects) {
    for (std::size_t i = 0; i < objects.size(); ++i) {
        if (!objects[i]->TryAcquire()) {
            for (std::size_t j = 0; j < i; ++j) {
                objects[j]->Unacquire();
            }
            return false;
        }
    }
    return true;
}

DWORD WaitAll(const std::vector<HANDLE>& objects, DWORD milliseconds, Clock::time_point deadline) {
    detail::PollScope polling(objects.data(), objects.size());
    for (;;) {
        std::vector<HANDLE> pending;
        for (HANDLE object : objects) {
            if (!object->IsSignalled()) {
                pending.push_back(object);
            }
        }
        if (pending.empty() && AcquireAll(objects)) {
            return WAIT_OBJECT_0;
        }
        if (Expired(milliseconds, deadline)) {
            return WAIT_TIMEOUT;
        }
        if (pending.empty()) {
            continue;  // lost a race for a unit; look again
        }
        std::array<bool, MAXIMUM_WAIT_OBJECTS> ready;
        if (PollSome(pending.data(), pending.size(), detail::TimeoutLeft(milliseconds, deadline),
                     ready) == Polled::Failed) {
            return WAIT_FAILED;
        }
    }
}

}  // namespace

namespace detail {

int WholeTimeout(DWORD milliseconds) {
    if (milliseconds == INFINITE) {
        return -1;
    }
    return static_cast<int>(std::min<DWORD>(milliseconds, std::numeric_limits<int>::max()));
}

int TimeoutLeft(DWORD milliseconds, Clock::time_point deadline) {
    if (milliseconds == INFINITE) {
        return -1;
    }
    auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
        return 0;
    }
    return static_cast<int>(std::min<long long>(left, std::numeric_limits<int>::max() - 1)) + 1;
}

}  // namespace detail

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || handles == nullptr) {
        return WAIT_FAILED;
    }
    if (!AreLiveHandles(handles, count)) {
        return WAIT_FAILED;
    }
    Clock::time_point deadline =
        Clock::now() + std::chrono::milliseconds(milliseconds == INFINITE ? 0 : milliseconds);
    if (waitAll) {
        return WaitAll(std::vector<HANDLE>(handles, handles + count), milliseconds, deadline);
    }
    return WaitAny(handles, count, milliseconds, deadline);
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
    return WaitForMultipleObjects(1, &object, FALSE, milliseconds);
}

}  // namespace platform
