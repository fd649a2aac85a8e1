#include "foundation/CEvent.h"

#include "foundation/CObjectWaiter.h"

CEvent::~CEvent() {
    waiter_->RemoveEvent(this);
}

void CEvent::operator delete(CEvent* event, std::destroying_delete_t) {
    if (event == nullptr) {
        return;
    }
    CObjectWaiter* waiter = event->waiter_;
    event->~CEvent();
    waiter->GiveEventRoom(event);
}

void CEvent::Set() {
    // Once the flag is out the GUI thread may run a handler that deletes this
    // event: nothing of it is read after the store.
    CObjectWaiter* waiter = waiter_;
    // The flag goes first so that the GUI thread, woken by the waiter's event,
    // sees it. A flag already up means a Set since the last dispatch has told
    // the waiter (or is telling it): that dispatch takes the flag after this
    // store, so its handlers see what was written before it, and a second
    // note to the waiter would only be read and dropped.
    if (set_.exchange(1, std::memory_order_acq_rel) != 0) {
        return;
    }
    waiter->SignalEvent(this);
}

void CEvent::Reset() {
    set_.store(0, std::memory_order_release);
}

int CEvent::IsSet() const {
    return set_.load(std::memory_order_acquire);
}

bool CEvent::TakeSet() {
    return set_.exchange(0, std::memory_order_acq_rel) != 0;
}
