#pragma once
// Gives the memory a burst of work freed back once the program has gone
// quiet: the start with its contact lists, a batch of messages, an avatar
// pass. A trim on every turn would cost an idle program its walks of the
// free lists, and one right after each event would run again and again in
// the middle of a burst.
#include <cstdint>
#include <functional>

#include "foundation/IObjectSignalHandler.h"

class IObjectWaiter;

class CQuietTrim : public IObjectSignalHandler {
public:
    // Ticks of quiet (100 ms each) before the trim; a burst noted just
    // before a tick waits for the next one, so the quiet lasts at least
    // this long and at most twice as long. A period no other timer has:
    // adding a timer restarts the countdown of its whole period.
    static constexpr std::uint32_t kQuietTicks = 8;

    // trim: what gives the memory back.
    CQuietTrim(IObjectWaiter& waiter, std::function<void()> trim);
    ~CQuietTrim() override;
    CQuietTrim(const CQuietTrim&) = delete;
    CQuietTrim& operator=(const CQuietTrim&) = delete;

    // Work was done: a trim follows once kQuietTicks pass without more.
    void NoteBurst();
    bool IsPending() const { return m_pending; }

private:
    static int OnTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void Tick();

    IObjectWaiter& m_waiter;
    std::function<void()> m_trim;
    // The timer runs only while a trim is pending: an idle program has none.
    bool m_pending = false;
    bool m_busySinceTick = false;
};
