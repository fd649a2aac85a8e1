#pragma once
// A flag bound to one waiter. Any thread may Set it; the waiter then calls
// every handler subscribed to it once, on the GUI thread. Made only by the
// waiter's CreateEvent, deleted by its owner before the waiter goes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>

class CObjectWaiter;

class CEvent final {
public:
    ~CEvent();
    CEvent(const CEvent&) = delete;
    // The waiter makes its events in its own room: delete gives the room
    // back to it, and nothing else makes one.
    static void operator delete(CEvent* event, std::destroying_delete_t);
    static void* operator new(std::size_t) = delete;
    CEvent& operator=(const CEvent&) = delete;

    virtual void Set();
    virtual void Reset();
    virtual int IsSet() const;

    // Clears the flag and says whether it was set, in one step, so that a Set
    // racing with the dispatch is never lost.
    bool TakeSet();

private:
    friend class CObjectWaiter;
    explicit CEvent(CObjectWaiter* waiter) : waiter_(waiter) {}

    CObjectWaiter* waiter_;
    std::atomic<std::uint8_t> set_{0};
};
