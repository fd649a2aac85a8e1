#include "foundation/CEvent.h"

#include "foundation/IObjectWaiter.h"

CEvent::~CEvent() {
    waiter_->RemoveEvent(this);
}

void CEvent::Set() {
    // Once the flag is out the GUI thread may run a handler that deletes this
    // event: nothing of it is read after the store.
    IObjectWaiter* waiter = waiter_;
    // The flag goes first so that the GUI thread, woken by the waiter's event,
    // sees it.
    set_.store(1, std::memory_order_release);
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
