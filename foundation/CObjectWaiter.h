#pragma once
// The object waiter of the GUI thread. It has no thread of its own: the
// message loop waits on GetHandles(), hands signalled handles to Dispatch,
// calls RunActions once per turn and ProcessTimers once per 100 ms tick.
//
// Handlers run with no waiter lock held: session threads make events while
// they hold their contact-list locks, and handlers take those same locks on
// the GUI thread.
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <vector>

#include "foundation/AddressSlots.h"
#include "foundation/CActionOnTimer.h"
#include "foundation/CEvent.h"
#include "foundation/EventRoom.h"
#include "foundation/IObjectWaiter.h"
#include "foundation/SourceCounts.h"
#include "foundation/ZENTO_CCriticalSection.h"

class CObjectWaiter : public IObjectWaiter {
public:
    CObjectWaiter();
    ~CObjectWaiter() override;
    CObjectWaiter(const CObjectWaiter&) = delete;
    CObjectWaiter& operator=(const CObjectWaiter&) = delete;

    CEvent* CreateEvent() override;
    void RemoveEvent(CEvent* event) override;
    void SignalEvent(CEvent* event) override;
    void PostAction(IAction* action) override;
    void WithdrawAction(IAction* action) override;
    void QueueAction(IAction* action) override;
    int AddTimer(std::uint32_t period, IObjectSignalHandler* object, SignalCallback callback,
                 std::uintptr_t parameter) override;
    int Subscribe(std::uintptr_t source, IObjectSignalHandler* object, SignalCallback callback,
                  std::uintptr_t parameter) override;
    int RemoveTimer(IObjectSignalHandler* object, std::uint32_t period) override;
    int UnsubscribeAll(IObjectSignalHandler* object) override;
    int Unsubscribe(std::uintptr_t source) override;

    // A copy of the wait list: element 0 is the waiter's own event.
    virtual std::vector<platform::HANDLE> GetHandles();
    // The same into the caller's vector, which keeps its room between turns.
    void GetHandles(std::vector<platform::HANDLE>& out);
    virtual int RunActions();
    // Runs only the actions others queued, leaving this waiter's own handler
    // calls: for an owner that goes away after every target has withdrawn,
    // so that each queued answer still frees what it carries.
    void RunQueuedActions();
    virtual int Dispatch(platform::HANDLE signalled);
    void ProcessTimers();
    // That many ticks at once, exactly as that many single passes: the ticks
    // on which no handler is due cost nothing each.
    void ProcessTimers(std::uint32_t ticks);
    // How many ticks can pass before a handler is due; the largest count
    // when no timer has a handler.
    std::uint32_t QuietTicks();

private:
    friend class CEvent;
    // Where a deleted event stood, for the next one made.
    void GiveEventRoom(void* room);

    struct Handler {
        IObjectSignalHandler* object;
        SignalCallback callback;
        std::uintptr_t parameter;
    };
    // A queued call: an action queued by others, or (action null) one of
    // this waiter's handler calls, held by value so that queueing one
    // allocates nothing.
    struct QueuedCall {
        IAction* action;
        Handler handler;
        std::uintptr_t source;
        // A timer's call: its source is the period.
        bool timer;
    };

    using HandlersBySource = std::unordered_map<std::uintptr_t, std::vector<Handler>>;

    void QueueHandlers(const std::vector<Handler>& handlers, std::uintptr_t source,
                       bool timer = false);
    template <typename Match>
    void WithdrawCalls(Match match);
    bool TakeQueued(QueuedCall& call);
    bool IsOwnEvent(std::uintptr_t source);
    // Enters the events made since the last look-up into eventSlots_.
    void IndexEvents();
    // Drops the source's handler list and its subscribers' notes of it.
    void DropSource(HandlersBySource::iterator entry);
    void CompactEvents();
    void QueueSignalledEvents();
    void OneTick();
    std::uint32_t QuietTicksLocked() const;
    void CountDownQuiet(std::uint32_t ticks);

    ZENTO_CCriticalSection lock_;
    HandlersBySource bySource_;
    // Per subscriber, how many handlers it has on each source, so that
    // taking one subscriber off visits only its own sources: a list of
    // thousands of contacts goes away in time linear in its size.
    std::unordered_map<const IObjectSignalHandler*, SourceCounts> sourcesOf_;
    std::map<std::uint32_t, std::vector<Handler>> byPeriod_;
    std::map<std::uint32_t, std::uint32_t> countdowns_;
    std::vector<platform::HANDLE> waitList_;
    // Every event in creation order, null where one was removed; compacted
    // once half of it is gaps. eventSlots_ says where each live one stands,
    // for those before indexed_: CreateEvent only appends, and the table
    // takes the new ones in one pass before anything is looked up.
    std::vector<CEvent*> events_;
    AddressSlots eventSlots_;
    EventRoom eventRoom_{sizeof(CEvent), alignof(CEvent)};
    std::size_t removedEvents_ = 0;
    std::size_t indexed_ = 0;
    // Events set since the last wake, as their owners' threads set them;
    // slotted_ is the dispatch's room for their slots, kept between wakes.
    std::vector<std::uintptr_t> signalled_;
    std::vector<std::size_t> slotted_;
    std::deque<IAction*> posted_;
    // Calls from queuedHead_ on are pending. Taking the last one empties the
    // vector, which keeps its room: a steady flow of calls allocates nothing.
    std::vector<QueuedCall> queued_;
    std::size_t queuedHead_ = 0;
    platform::HANDLE ownEvent_;
};
