#pragma once
// The GUI thread's object waiter: other threads reach the GUI thread through
// the events it makes; handles and timers get handlers called on the GUI
// thread.
#include <cstdint>

#include "foundation/IAction.h"
#include "foundation/IObjectSignalHandler.h"
#include "platform/Kernel.h"

class CEvent;

// callback(object, source, parameter): source is the CEvent pointer, the OS
// handle or the timer period; the result is not used.
using SignalCallback = int (*)(IObjectSignalHandler* object, std::uintptr_t source,
                               std::uintptr_t parameter);

class IObjectWaiter {
public:
    virtual ~IObjectWaiter() = default;

    virtual CEvent* CreateEvent() = 0;
    virtual void RemoveEvent(CEvent* event) = 0;
    // Called by CEvent::Set after its flag is out, when a handler on the GUI
    // thread may already have deleted the event: never dereferenced.
    virtual void SignalEvent(CEvent* event) = 0;
    virtual void PostAction(IAction* action) = 0;
    // Takes every not yet run posting of the action out of the queue, so
    // that a widget going away leaves no posted action of its own behind.
    virtual void WithdrawAction(IAction* action) = 0;
    virtual void QueueAction(IAction* action) = 0;
    virtual int AddTimer(std::uint32_t period, IObjectSignalHandler* object,
                         SignalCallback callback, std::uintptr_t parameter) = 0;
    virtual int Subscribe(std::uintptr_t source, IObjectSignalHandler* object,
                          SignalCallback callback, std::uintptr_t parameter) = 0;
    // Also takes back the object's calls of that period already queued: a
    // timer removed runs no more ticks.
    virtual int RemoveTimer(IObjectSignalHandler* object, std::uint32_t period) = 0;
    virtual int UnsubscribeAll(IObjectSignalHandler* object) = 0;
    virtual int Unsubscribe(std::uintptr_t source) = 0;

    // The two kinds of source, spelled out for callers.
    static std::uintptr_t SourceOf(const CEvent* event) {
        return reinterpret_cast<std::uintptr_t>(event);
    }
    static std::uintptr_t SourceOf(platform::HANDLE handle) {
        return reinterpret_cast<std::uintptr_t>(handle);
    }
};
