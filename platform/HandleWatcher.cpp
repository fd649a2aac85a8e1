/*
 * Runs one thread that polls descriptors for a single wait and calls the wake function when the
 * poll ends uncancelled. Arm hands over the list, Watch polls a copy without the lock, and Disarm
 * cancels through the eventfd and waits until the state leaves Armed. Each Arm needs its Disarm
 * before the next.
 */
#include "platform/HandleWatcher.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>

namespace platform {

HandleWatcher::HandleWatcher(void (*wake)())
    : m_wake(wake), m_cancel(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
    m_thread = std::thread([this] { Watch(); });
}

HandleWatcher::~HandleWatcher() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
        // Ends a running poll; the notify below ends an idle wait.
        eventfd_write(m_cancel, 1);
    }
    m_changed.notify_all();
    m_thread.join();
    close(m_cancel);
}

void HandleWatcher::Arm(const std::vector<pollfd>& descriptors) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_descriptors = descriptors;
        // Kept last, where Watch looks for it with back().
        m_descriptors.push_back(pollfd{m_cancel, POLLIN, 0});
        m_state = State::Armed;
    }
    m_changed.notify_all();
}

void HandleWatcher::Disarm() {
    std::unique_lock<std::mutex> guard(m_lock);
    if (m_state == State::Armed) {
        eventfd_write(m_cancel, 1);
        m_changed.wait(guard, [this] { return m_state != State::Armed; });
    }
    // A leftover count would end the next poll at once.
    eventfd_t drained = 0;
    eventfd_read(m_cancel, &drained);
    m_state = State::Idle;
}

void HandleWatcher::Watch() {
    std::unique_lock<std::mutex> guard(m_lock);
    for (;;) {
        m_changed.wait(guard, [this] { return m_stop || m_state == State::Armed; });
        if (m_stop) {
            return;
        }
        std::vector<pollfd> descriptors = m_descriptors;
        guard.unlock();
        int ready = -1;
        do {
            ready = poll(descriptors.data(), descriptors.size(), -1);
        } while (ready < 0 && errno == EINTR);
        const bool cancelled = descriptors.back().revents != 0;
        if (!cancelled) {
            m_wake();
        }
        guard.lock();
        // Set after the wake call, so Disarm cannot return during it.
        m_state = State::Fired;
        m_changed.notify_all();
    }
}

}  // namespace platform
