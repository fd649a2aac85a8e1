/*
 * Holds sessions back while the history writer lags. HoldsBack notes the session and starts a
 * one-tick timer, OnTick asks FarBehind again, and WakeHeld stops the timer and sets the message
 * event of the sessions noted. With no waiter attached nothing is held, since no timer could wake
 * the session later.
 */
#include "app/CStoreBacklog.h"

#include <utility>

#include "foundation/CEvent.h"
#include "foundation/IObjectWaiter.h"
#include "imcore/CImProtocol.h"
#include "imcore/IHistoryStorage.h"

CStoreBacklog::~CStoreBacklog() {
    Detach();
}

void CStoreBacklog::Detach() {
    if (m_waiter != nullptr && m_ticking) {
        m_waiter->RemoveTimer(this, 1);
    }
    m_ticking = false;
    m_held.clear();
    m_waiter = nullptr;
}

bool CStoreBacklog::FarBehind() {
    IHistoryStorage* store = GetHistoryStorage();
    return store != nullptr && store->HandedBehind() > kMostBehind;
}

bool CStoreBacklog::HoldsBack(IIm* session) {
    if (m_waiter == nullptr || !FarBehind()) {
        return false;
    }
    m_held.insert(session);
    if (!m_ticking) {
        m_ticking = true;
        m_waiter->AddTimer(1, this, &CStoreBacklog::OnTick, 0);
    }
    return true;
}

int CStoreBacklog::OnTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    auto* backlog = static_cast<CStoreBacklog*>(object);
    if (!FarBehind()) {
        backlog->WakeHeld();
    }
    return 0;
}

void CStoreBacklog::WakeHeld() {
    if (m_ticking) {
        m_waiter->RemoveTimer(this, 1);
        m_ticking = false;
    }
    // The set is emptied before any event is set, and m_ticking is already false, so a session
    // held back anew meanwhile joins a fresh set with its own timer.
    for (IIm* session : std::exchange(m_held, {})) {
        auto* base = dynamic_cast<CImProtocol*>(session);
        if (base != nullptr && base->events != nullptr && base->events[ImEventMessageReceived]) {
            base->events[ImEventMessageReceived]->Set();
        }
    }
}
