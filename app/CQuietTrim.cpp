#include "app/CQuietTrim.h"

#include <utility>

#include "foundation/IObjectWaiter.h"

CQuietTrim::CQuietTrim(IObjectWaiter& waiter, std::function<void()> trim)
    : m_waiter(waiter), m_trim(std::move(trim)) {}

CQuietTrim::~CQuietTrim() {
    if (m_pending) {
        m_waiter.RemoveTimer(this, kQuietTicks);
    }
}

void CQuietTrim::NoteBurst() {
    if (m_pending) {
        m_busySinceTick = true;
        return;
    }
    // The countdown starts afresh: its first tick ends a full quiet period.
    m_pending = true;
    m_busySinceTick = false;
    m_waiter.AddTimer(kQuietTicks, this, &CQuietTrim::OnTick, 0);
}

int CQuietTrim::OnTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
    static_cast<CQuietTrim*>(object)->Tick();
    return 0;
}

void CQuietTrim::Tick() {
    if (!m_pending) {
        return;
    }
    // Work since the last tick: the quiet starts again from this one.
    if (m_busySinceTick) {
        m_busySinceTick = false;
        return;
    }
    m_pending = false;
    m_waiter.RemoveTimer(this, kQuietTicks);
    m_trim();
}
