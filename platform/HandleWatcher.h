#pragma once
// While the GUI thread sleeps in SDL's event wait, this thread sleeps in
// poll() on the descriptors of the handles the loop waits for and, when one
// becomes ready, pushes a wake-up event into SDL's queue. Armed for one
// wait at a time: Arm before the SDL wait, Disarm after it; Disarm returns
// only when the thread no longer looks at the descriptors.
#include <poll.h>

#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

class HandleWatcher {
public:
    // wake is called on the watcher's thread when a descriptor became ready.
    explicit HandleWatcher(void (*wake)());
    ~HandleWatcher();
    HandleWatcher(const HandleWatcher&) = delete;
    HandleWatcher& operator=(const HandleWatcher&) = delete;

    void Arm(const std::vector<pollfd>& descriptors);
    void Disarm();

private:
    enum class State { Idle, Armed, Fired };
    void Watch();

    void (*m_wake)();
    int m_cancel;  // eventfd that ends an armed poll
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<pollfd> m_descriptors;
    State m_state = State::Idle;
    bool m_stop = false;
    std::thread m_thread;
};

}  // namespace platform
