#pragma once
// The typing flags of contacts: a typing notice sets the contact's flag, and
// 100 ticks later the flag is cleared again. Each notice counts its own ticks
// on a one-tick timer of this object alone, so no notice ends another's
// count nor the main window's other timers of the same period. A notice
// holds its contact by account and address, never by pointer: when the time
// is up the contact is looked up again, and one that has gone is left alone.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "foundation/IObjectSignalHandler.h"
#include "foundation/IObjectWaiter.h"

class CContact;
class IIm;

class CTypingFlags : public IObjectSignalHandler {
public:
    // Ticks from a notice to the end of its flag.
    static constexpr int kTicks = 100;

    ~CTypingFlags() override;

    // The waiter whose timer counts the ticks; changed runs after each flag
    // that was set or cleared (the window repaints).
    void Attach(IObjectWaiter* waiter, std::function<void()> changed);
    // Leaves the waiter; no flag is touched afterwards.
    void Detach();

    // Sets the contact's flag and (re)starts its count.
    void Start(IIm* session, CContact* contact);
    // Clears the contact's flag now and drops its count.
    void Stop(IIm* session, CContact* contact);
    // Clears the flags of every contact of the session now: a session that
    // went offline takes its contacts' typing with it.
    void StopAll(IIm* session);
    size_t Count() const { return m_entries.size(); }

private:
    struct Entry {
        int accountId;
        std::u16string uid;
        int ticksLeft;
    };
    static int OnTick(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t);
    void Tick();
    void Forget(int accountId, const std::u16string& uid);
    void StartTimer();
    void StopTimer();

    IObjectWaiter* m_waiter = nullptr;
    std::function<void()> m_changed;
    std::vector<Entry> m_entries;
    bool m_timerOn = false;
};
