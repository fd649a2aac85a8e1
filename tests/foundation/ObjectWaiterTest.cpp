#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "foundation/ZENTO_CCriticalSection.h"
#include "platform/Kernel.h"
#include "tests/support/HeadlessLoop.h"

using namespace platform;

namespace {

// A subscriber that writes down every call it gets, and can run a hook in
// its handler.
struct Recorder : IObjectSignalHandler {
    explicit Recorder(std::string name) : name(std::move(name)) {}

    struct Call {
        std::string who;
        std::uintptr_t source;
        std::uintptr_t parameter;
    };
    static std::vector<Call>& Log() {
        static std::vector<Call> log;
        return log;
    }
    static int Handle(IObjectSignalHandler* object, std::uintptr_t source,
                      std::uintptr_t parameter) {
        auto* self = static_cast<Recorder*>(object);
        Log().push_back(Call{self->name, source, parameter});
        if (self->hook) {
            self->hook(source);
        }
        return 0;
    }
    std::string name;
    std::function<void(std::uintptr_t)> hook;
};

std::string Names() {
    std::string out;
    for (const auto& call : Recorder::Log()) {
        out += call.who;
    }
    return out;
}

struct Action : IAction {
    Action(std::string name, std::function<void()> body = {})
        : name(std::move(name)), body(std::move(body)) {}
    int Execute(CWidget*) override {
        Recorder::Log().push_back({name, 0, 0});
        if (body) {
            body();
        }
        return 0;
    }
    int IsDeferred() override { return 1; }
    std::string name;
    std::function<void()> body;
};

class Waiter : public ::testing::Test {
protected:
    Waiter() { Recorder::Log().clear(); }
    CObjectWaiter waiter;
    testsupport::HeadlessLoop loop{waiter};
    Recorder a{"a"}, b{"b"};
};

TEST_F(Waiter, EventSetTwiceBeforeDispatchCallsEachHandlerOnceInOrder) {
    CEvent* event = waiter.CreateEvent();
    waiter.Subscribe(IObjectWaiter::SourceOf(event), &a, Recorder::Handle, 11);
    waiter.Subscribe(IObjectWaiter::SourceOf(event), &b, Recorder::Handle, 22);
    event->Set();
    event->Set();
    EXPECT_EQ(event->IsSet(), 1);
    loop.Drain();
    ASSERT_EQ(Names(), "ab");
    EXPECT_EQ(Recorder::Log()[0].source, IObjectWaiter::SourceOf(event));
    EXPECT_EQ(Recorder::Log()[0].parameter, 11u);
    EXPECT_EQ(Recorder::Log()[1].parameter, 22u);
    EXPECT_EQ(event->IsSet(), 0);  // the dispatch cleared it
    delete event;
}

// A wake looks only at the events set since the last one; what it queues
// must be what a walk over every live event would queue: each set event
// once, in the order the events were made, none that was deleted.
TEST_F(Waiter, WakeCallsExactlyTheSetEventsInTheOrderTheyWereMade) {
    const HANDLE own = waiter.GetHandles().front();
    std::mt19937 random(7);
    std::vector<CEvent*> events;
    for (int i = 0; i < 200; ++i) {
        events.push_back(waiter.CreateEvent());
        waiter.Subscribe(IObjectWaiter::SourceOf(events.back()), &a, Recorder::Handle,
                         static_cast<std::uintptr_t>(i));
    }
    for (int round = 0; round < 50; ++round) {
        Recorder::Log().clear();
        std::vector<std::uintptr_t> expected;
        for (std::size_t i = 0; i < events.size(); ++i) {
            if (events[i] == nullptr) {
                continue;
            }
            const unsigned roll = random() % 10;
            if (roll == 0) {
                // Set, then gone before the wake.
                events[i]->Set();
                delete events[i];
                events[i] = nullptr;
            } else if (roll < 4) {
                events[i]->Set();
                if (roll == 1) {
                    events[i]->Set();
                }
                expected.push_back(i);
            }
        }
        // Set out of the order they were made: the wake still calls in that order.
        for (std::size_t i = events.size(); i-- > 0;) {
            if (events[i] != nullptr && random() % 20 == 0 && !events[i]->IsSet()) {
                events[i]->Set();
                expected.insert(std::upper_bound(expected.begin(), expected.end(), i), i);
            }
        }
        waiter.Dispatch(own);
        waiter.RunActions();
        std::vector<std::uintptr_t> called;
        for (const auto& call : Recorder::Log()) {
            called.push_back(call.parameter);
        }
        ASSERT_EQ(called, expected) << "round " << round;
    }
    for (CEvent* event : events) {
        delete event;
    }
}

// Events are made again where deleted ones stood: a new event takes none
// of an old one's handlers or pending flag, and each live one still calls
// exactly its own handler, as a plain record of the live events expects.
TEST_F(Waiter, EventsMadeWhereDeletedOnesStoodCallOnlyTheirOwnHandlers) {
    const HANDLE own = waiter.GetHandles().front();
    std::mt19937 random(5);
    // Each live event's handler parameter, 0 for one nobody subscribed to.
    std::map<CEvent*, std::uintptr_t> live;
    std::uintptr_t made = 0;
    for (int round = 0; round < 60; ++round) {
        Recorder::Log().clear();
        for (int i = 0; i < 40; ++i) {
            if (!live.empty() && random() % 2 == 0) {
                auto victim = std::next(live.begin(), random() % live.size());
                if (random() % 3 == 0) {
                    victim->first->Set();  // set, then gone before the wake
                }
                delete victim->first;
                live.erase(victim);
                continue;
            }
            CEvent* event = waiter.CreateEvent();
            ASSERT_EQ(live.count(event), 0u);
            EXPECT_EQ(event->IsSet(), 0);
            const std::uintptr_t parameter = random() % 4 != 0 ? ++made : 0;
            live.emplace(event, parameter);
            if (parameter != 0) {
                waiter.Subscribe(IObjectWaiter::SourceOf(event), &a, Recorder::Handle, parameter);
            }
        }
        std::vector<std::uintptr_t> expected;
        for (const auto& [event, parameter] : live) {
            if (random() % 2 == 0) {
                event->Set();
                if (parameter != 0) {
                    expected.push_back(parameter);
                }
            }
        }
        waiter.Dispatch(own);
        waiter.RunActions();
        std::vector<std::uintptr_t> called;
        for (const auto& call : Recorder::Log()) {
            called.push_back(call.parameter);
        }
        std::sort(called.begin(), called.end());
        std::sort(expected.begin(), expected.end());
        ASSERT_EQ(called, expected) << "round " << round;
    }
    for (const auto& [event, parameter] : live) {
        delete event;
    }
}

TEST_F(Waiter, EventSetWhileItsHandlerRunsGivesASecondRound) {
    CEvent* event = waiter.CreateEvent();
    int rounds = 0;
    a.hook = [&](std::uintptr_t) {
        if (++rounds == 1) {
            event->Set();
        }
    };
    waiter.Subscribe(IObjectWaiter::SourceOf(event), &a, Recorder::Handle, 0);
    event->Set();
    loop.Drain();
    EXPECT_EQ(rounds, 2);
    delete event;
}

DWORD SetFromWorker(void* parameter) {
    Sleep(20);
    static_cast<CEvent*>(parameter)->Set();
    return 0;
}

TEST_F(Waiter, EventSetOnAnotherThreadWakesTheLoopAndCallsItsHandlerOnce) {
    CEvent* event = waiter.CreateEvent();
    waiter.Subscribe(IObjectWaiter::SourceOf(event), &a, Recorder::Handle, 0);
    HANDLE thread = CreateThread(nullptr, 0, SetFromWorker, event, 0, nullptr);
    // A single blocking turn: only the set can end it early.
    EXPECT_TRUE(loop.Turn(5000));
    waiter.RunActions();
    EXPECT_EQ(Names(), "a");
    EXPECT_FALSE(loop.Turn(30));
    EXPECT_EQ(Names(), "a");
    WaitForSingleObject(thread, 5000);
    CloseHandle(thread);
    delete event;
}

// A session hands its answers and its database work to the GUI thread as
// actions: the loop must wake for them as for an event, not on whatever
// wakes it next.
TEST_F(Waiter, ActionPostedOrQueuedOnAnotherThreadWakesTheLoopAndRuns) {
    using Hand = void (CObjectWaiter::*)(IAction*);
    const struct {
        const char* name;
        Hand hand;
    } cases[] = {{"P", &CObjectWaiter::PostAction}, {"Q", &CObjectWaiter::QueueAction}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder::Log().clear();
        loop.Drain();
        Action action{c.name};
        std::thread other([&] { (waiter.*c.hand)(&action); });
        // One blocking turn: only the hand-over can end it early.
        const bool woke = loop.Turn(5000);
        other.join();
        EXPECT_TRUE(woke);
        waiter.RunActions();
        EXPECT_EQ(Names(), c.name);
    }
}

TEST_F(Waiter, HandlerThatUnsubscribesAnotherObjectStopsItsQueuedCall) {
    CEvent* first = waiter.CreateEvent();
    CEvent* second = waiter.CreateEvent();
    Recorder c{"c"};
    a.hook = [&](std::uintptr_t) { waiter.UnsubscribeAll(&b); };
    waiter.Subscribe(IObjectWaiter::SourceOf(first), &a, Recorder::Handle, 0);
    waiter.Subscribe(IObjectWaiter::SourceOf(first), &b, Recorder::Handle, 0);
    waiter.Subscribe(IObjectWaiter::SourceOf(second), &b, Recorder::Handle, 0);
    waiter.Subscribe(IObjectWaiter::SourceOf(second), &c, Recorder::Handle, 0);
    first->Set();
    second->Set();
    loop.Drain();
    EXPECT_EQ(Names(), "ac");
    // b's subscriptions are gone too.
    Recorder::Log().clear();
    first->Set();
    second->Set();
    loop.Drain();
    EXPECT_EQ(Names(), "ac");
    delete first;
    delete second;
}

TEST_F(Waiter, DeletingAnEventWithdrawsItsQueuedCalls) {
    CEvent* other = waiter.CreateEvent();
    CEvent* doomed = waiter.CreateEvent();
    // The first handler deletes the event whose call is queued behind it.
    a.hook = [&](std::uintptr_t) {
        delete doomed;
        doomed = nullptr;
    };
    waiter.Subscribe(IObjectWaiter::SourceOf(other), &a, Recorder::Handle, 0);
    waiter.Subscribe(IObjectWaiter::SourceOf(doomed), &b, Recorder::Handle, 0);
    other->Set();
    doomed->Set();
    loop.Drain();
    EXPECT_EQ(Names(), "a");
    EXPECT_EQ(doomed, nullptr);
    delete other;
}

// The avatar download's completion deletes its event from the handler: a
// setter on another thread may still be inside Set when that happens. The GUI
// side spins on the waiter without waiting, so it sees the flag as early as
// it can.
TEST_F(Waiter, HandlerMayDeleteTheEventWhileTheSetterIsStillInSet) {
    const HANDLE own = waiter.GetHandles().front();
    for (int round = 0; round < 300; ++round) {
        CEvent* event = waiter.CreateEvent();
        bool deleted = false;
        a.hook = [&](std::uintptr_t) {
            delete event;
            deleted = true;
        };
        waiter.Subscribe(IObjectWaiter::SourceOf(event), &a, Recorder::Handle, 0);
        std::thread setter([event] { event->Set(); });
        while (!deleted) {
            waiter.Dispatch(own);
            waiter.RunActions();
        }
        setter.join();
    }
    EXPECT_EQ(Recorder::Log().size(), 300u);
}

TEST_F(Waiter, UnsubscribeWithdrawsTheSourcesQueuedCalls) {
    HANDLE handle = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    waiter.Subscribe(IObjectWaiter::SourceOf(handle), &a, Recorder::Handle, 0);
    waiter.Dispatch(handle);
    waiter.Unsubscribe(IObjectWaiter::SourceOf(handle));
    waiter.RunActions();
    EXPECT_EQ(Names(), "");
    CloseHandle(handle);
}

// A tick is queued on one beat and runs at the start of the next turn; a
// timer removed in between (by a handler that runs first, or by a tap
// taken in the same turn) runs no more ticks, queued or not. Only the
// removed object's calls of that period go.
TEST_F(Waiter, RemovingATimerWithdrawsItsTicksAlreadyQueued) {
    Recorder c{"c"};
    HANDLE handle = CreateEvent(nullptr, FALSE, TRUE, nullptr);
    waiter.Subscribe(IObjectWaiter::SourceOf(handle), &a, Recorder::Handle, 1);
    a.hook = [&](std::uintptr_t source) {
        if (source == IObjectWaiter::SourceOf(handle)) {
            waiter.RemoveTimer(&b, 1);
        }
    };
    waiter.AddTimer(1, &b, Recorder::Handle, 0);
    waiter.AddTimer(2, &b, Recorder::Handle, 0);
    waiter.AddTimer(1, &c, Recorder::Handle, 0);
    waiter.ProcessTimers(2);  // b twice at period 1, once at period 2; c twice
    waiter.Dispatch(handle);  // queued behind the ticks
    waiter.RemoveTimer(&b, 1);
    waiter.RunActions();
    EXPECT_EQ(Names(), "ccba");
    EXPECT_EQ(Recorder::Log()[2].source, 2u);  // b's other period still ran

    // Removed from a handler that runs ahead of the queued tick: the tick
    // does not run either, and a timer added again starts afresh.
    Recorder::Log().clear();
    waiter.AddTimer(1, &b, Recorder::Handle, 0);
    waiter.Dispatch(handle);
    waiter.ProcessTimers();
    waiter.RunActions();
    EXPECT_EQ(Names(), "ac");
    waiter.UnsubscribeAll(&a);
    waiter.UnsubscribeAll(&b);
    waiter.UnsubscribeAll(&c);
    waiter.Unsubscribe(IObjectWaiter::SourceOf(handle));
    CloseHandle(handle);
}

TEST_F(Waiter, WaitListGrowsOnlyForNewOsHandles) {
    CEvent* event = waiter.CreateEvent();
    HANDLE handle = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(waiter.GetHandles().size(), 1u);
    waiter.Subscribe(IObjectWaiter::SourceOf(event), &a, Recorder::Handle, 0);
    EXPECT_EQ(waiter.GetHandles().size(), 1u);
    waiter.Subscribe(IObjectWaiter::SourceOf(handle), &a, Recorder::Handle, 1);
    waiter.Subscribe(IObjectWaiter::SourceOf(handle), &b, Recorder::Handle, 2);
    ASSERT_EQ(waiter.GetHandles().size(), 2u);
    EXPECT_EQ(waiter.GetHandles()[1], handle);

    // A signalled OS handle reaches its handlers through the loop.
    SetEvent(handle);
    EXPECT_TRUE(loop.Turn(1000));
    waiter.RunActions();
    EXPECT_EQ(Names(), "ab");
    EXPECT_EQ(Recorder::Log()[0].source, IObjectWaiter::SourceOf(handle));
    ResetEvent(handle);

    waiter.Unsubscribe(IObjectWaiter::SourceOf(handle));
    EXPECT_EQ(waiter.GetHandles().size(), 1u);
    // A handle without handlers queues nothing.
    Recorder::Log().clear();
    waiter.Dispatch(handle);
    waiter.RunActions();
    EXPECT_EQ(Names(), "");
    CloseHandle(handle);
    delete event;
}

TEST_F(Waiter, TimersCountTicksAndASecondAdditionRestartsTheCountdown) {
    waiter.AddTimer(3, &a, Recorder::Handle, 0);
    loop.Tick(2);
    waiter.AddTimer(3, &b, Recorder::Handle, 0);  // countdown back to 3
    loop.Tick(2);
    EXPECT_EQ(Names(), "");
    loop.Tick(1);
    EXPECT_EQ(Names(), "ab");
    EXPECT_EQ(Recorder::Log()[0].source, 3u);
    loop.Tick(3);
    EXPECT_EQ(Names(), "abab");

    waiter.RemoveTimer(&a, 3);
    loop.Tick(3);
    EXPECT_EQ(Names(), "ababb");
    waiter.UnsubscribeAll(&b);
    loop.Tick(6);
    EXPECT_EQ(Names(), "ababb");
    // The countdown kept running while the list was empty: a new handler
    // fires a full period after its own addition.
    waiter.AddTimer(3, &a, Recorder::Handle, 0);
    loop.Tick(3);
    EXPECT_EQ(Names(), "ababba");
}

// Many ticks at once against the same ticks one by one, with timers added,
// removed and dropped between the passes: the same calls in the same order,
// and no call on any tick QuietTicks said was quiet.
TEST_F(Waiter, ManyTicksAtOnceCallWhatSingleTicksWould) {
    std::mt19937 random(49);
    auto pick = [&random](std::uint32_t n) {
        return std::uniform_int_distribution<std::uint32_t>(0, n - 1)(random);
    };
    const std::uint32_t periods[] = {1, 2, 3, 5, 7, 10, 100};
    std::vector<std::unique_ptr<Recorder>> timers;
    for (char name = 'k'; name <= 'o'; ++name) {
        timers.push_back(std::make_unique<Recorder>(std::string(1, name)));
    }
    CObjectWaiter plain;
    auto calls = [](CObjectWaiter& w) {
        Recorder::Log().clear();
        w.RunActions();
        std::string names = Names();
        Recorder::Log().clear();
        return names;
    };
    for (int step = 0; step < 2000; ++step) {
        Recorder* object = timers[pick(timers.size())].get();
        const std::uint32_t period = periods[pick(std::size(periods))];
        switch (pick(6)) {
            case 0:
            case 1:
                waiter.AddTimer(period, object, Recorder::Handle, 0);
                plain.AddTimer(period, object, Recorder::Handle, 0);
                break;
            case 2:
                waiter.RemoveTimer(object, period);
                plain.RemoveTimer(object, period);
                break;
            case 3:
                waiter.UnsubscribeAll(object);
                plain.UnsubscribeAll(object);
                break;
            default:
                break;
        }
        const std::uint32_t quiet = waiter.QuietTicks();
        // Up to the first due tick, as the window sleeps, or any other span.
        const std::uint32_t ticks =
            pick(2) == 0 && quiet < 1000 ? quiet + 1 : 1 + pick(pick(4) == 0 ? 250 : 12);
        std::string single;
        for (std::uint32_t tick = 1; tick <= ticks; ++tick) {
            plain.ProcessTimers();
            const std::string called = calls(plain);
            ASSERT_TRUE(tick > quiet || called.empty()) << "step " << step << " tick " << tick;
            single += called;
        }
        waiter.ProcessTimers(ticks);
        ASSERT_EQ(calls(waiter), single) << "step " << step << ", " << ticks << " ticks";
    }
    for (const auto& timer : timers) {
        waiter.UnsubscribeAll(timer.get());
        plain.UnsubscribeAll(timer.get());
    }
    EXPECT_EQ(waiter.QuietTicks(), std::numeric_limits<std::uint32_t>::max());
}

TEST_F(Waiter, QuietTicksCountOnlyPeriodsThatHaveHandlers) {
    EXPECT_EQ(waiter.QuietTicks(), std::numeric_limits<std::uint32_t>::max());
    waiter.AddTimer(10, &a, Recorder::Handle, 0);
    waiter.AddTimer(4, &b, Recorder::Handle, 0);
    EXPECT_EQ(waiter.QuietTicks(), 3u);
    waiter.ProcessTimers(3);
    EXPECT_EQ(waiter.QuietTicks(), 0u);
    waiter.RemoveTimer(&b, 4);  // its countdown goes on, but nothing is due on it
    EXPECT_EQ(waiter.QuietTicks(), 6u);
    waiter.ProcessTimers(7);
    waiter.RunActions();
    EXPECT_EQ(Names(), "a");
    EXPECT_EQ(waiter.QuietTicks(), 9u);
}

TEST_F(Waiter, AutomaticTicksOfTheLoopDriveTimers) {
    testsupport::HeadlessLoop ticking(waiter, true);
    waiter.AddTimer(1, &a, Recorder::Handle, 0);
    EXPECT_TRUE(ticking.RunUntil([] { return Recorder::Log().size() >= 2; }, 2000));
}

TEST_F(Waiter, PostedActionsRunFirstAndLateOnesWaitForTheNextPass) {
    Action late{"L"};
    Action queuedByHandler{"Q"};
    Action second{"2"};
    Action first{"1", [&] { waiter.PostAction(&second); }};
    CEvent* event = waiter.CreateEvent();
    a.hook = [&](std::uintptr_t) {
        waiter.PostAction(&late);
        waiter.QueueAction(&queuedByHandler);
    };
    waiter.Subscribe(IObjectWaiter::SourceOf(event), &a, Recorder::Handle, 0);
    event->Set();
    waiter.Dispatch(waiter.GetHandles()[0]);
    waiter.PostAction(&first);
    waiter.RunActions();
    EXPECT_EQ(Names(), "12aQ");
    waiter.RunActions();
    EXPECT_EQ(Names(), "12aQL");
    delete event;
}

TEST_F(Waiter, WithdrawnActionsDoNotRunEvenWhenWithdrawnByAnEarlierOne) {
    Action later{"L"};
    Action other{"O"};
    Action first{"F", [&] { waiter.WithdrawAction(&later); }};
    waiter.PostAction(&first);
    waiter.PostAction(&later);
    waiter.PostAction(&other);
    waiter.PostAction(&later);  // every posting of it goes
    waiter.RunActions();
    EXPECT_EQ(Names(), "FO");
    waiter.WithdrawAction(&later);  // nothing posted: no change
    waiter.RunActions();
    EXPECT_EQ(Names(), "FO");
}

TEST_F(Waiter, QueuedCallsStillPendingAreFreedWithTheWaiter) {
    auto* local = new CObjectWaiter;
    HANDLE handle = CreateEvent(nullptr, FALSE, FALSE, nullptr);
    local->Subscribe(IObjectWaiter::SourceOf(handle), &a, Recorder::Handle, 0);
    local->AddTimer(1, &a, Recorder::Handle, 0);
    local->Dispatch(handle);
    local->ProcessTimers();
    delete local;  // the leak check sees a record left behind
    CloseHandle(handle);
    EXPECT_EQ(Names(), "");
}

// A session thread makes an event while it holds its contact-list lock; a
// handler on the loop thread takes that same lock. The waiter must not hold
// its own lock around the handler, or the two wait on each other for ever.
struct Deadlock {
    CObjectWaiter* waiter;
    ZENTO_CCriticalSection listLock;
    HANDLE sessionHoldsLock = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE handlerRunning = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::atomic<CEvent*> made{nullptr};
    ~Deadlock() {
        CloseHandle(sessionHoldsLock);
        CloseHandle(handlerRunning);
    }
};

DWORD SessionThread(void* parameter) {
    auto* d = static_cast<Deadlock*>(parameter);
    ZENTO_CAutoCriticalSection guard(&d->listLock);
    SetEvent(d->sessionHoldsLock);
    WaitForSingleObject(d->handlerRunning, 5000);
    Sleep(20);  // let the handler block on the list lock
    d->made.store(d->waiter->CreateEvent());
    return 0;
}

// A deadlock cannot be unwound: past its limit the watchdog ends the
// program with a message.
DWORD Watchdog(void* parameter) {
    if (WaitForSingleObject(static_cast<HANDLE>(parameter), 5000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "FAILED: session thread and loop deadlocked\n");
        std::_Exit(1);
    }
    return 0;
}

TEST_F(Waiter, SessionMakingEventsUnderItsListLockDoesNotDeadlockAHandler) {
    HANDLE finished = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE watchdog = CreateThread(nullptr, 0, Watchdog, finished, 0, nullptr);
    Deadlock d;
    d.waiter = &waiter;
    CEvent* trigger = waiter.CreateEvent();
    a.hook = [&](std::uintptr_t) {
        SetEvent(d.handlerRunning);
        ZENTO_CAutoCriticalSection guard(&d.listLock);
    };
    waiter.Subscribe(IObjectWaiter::SourceOf(trigger), &a, Recorder::Handle, 0);
    HANDLE session = CreateThread(nullptr, 0, SessionThread, &d, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(d.sessionHoldsLock, 5000), WAIT_OBJECT_0);
    trigger->Set();
    EXPECT_TRUE(loop.RunUntil([] { return !Recorder::Log().empty(); }, 5000));
    EXPECT_EQ(WaitForSingleObject(session, 5000), WAIT_OBJECT_0);
    SetEvent(finished);
    WaitForSingleObject(watchdog, 5000);
    CloseHandle(watchdog);
    CloseHandle(finished);
    CloseHandle(session);
    delete d.made.load();
    delete trigger;
}

struct Foreign : IAction {
    int runs = 0;
    int Execute(CWidget*) override {
        ++runs;
        return 0;
    }
    int IsDeferred() override { return 1; }
};

TEST_F(Waiter, ActionsQueuedByOthersRunOnceAndStayTheirs) {
    Foreign action;
    waiter.QueueAction(&action);
    waiter.UnsubscribeAll(&a);  // withdraws only the waiter's own records
    waiter.RunActions();
    waiter.RunActions();
    EXPECT_EQ(action.runs, 1);
}

// An owner going away runs what others queued, so that none of it is lost,
// but calls no handler of its own subscribers.
TEST_F(Waiter, OnlyActionsQueuedByOthersRunWhenTheOwnerFlushesThem) {
    Foreign action;
    CEvent* event = waiter.CreateEvent();
    waiter.Subscribe(IObjectWaiter::SourceOf(event), &a, Recorder::Handle, 0);
    event->Set();
    waiter.Dispatch(waiter.GetHandles()[0]);
    waiter.QueueAction(&action);
    waiter.RunQueuedActions();
    EXPECT_EQ(action.runs, 1);
    EXPECT_TRUE(Recorder::Log().empty());
    // The handler call is still there for the next turn, the action is not.
    waiter.RunActions();
    EXPECT_EQ(action.runs, 1);
    EXPECT_EQ(Recorder::Log().size(), 1u);
    delete event;
}

}  // namespace

namespace {

// The waiter against a plain model of its rules, over random runs of
// subscriptions, removals and dispatches: which handlers run, in which
// order, and what the wait list holds.
class WaiterModel {
public:
    struct Subscription {
        const Recorder* object;
        std::uintptr_t parameter;
    };

    void Create(std::uintptr_t event) { events.push_back(event); }
    void Remove(std::uintptr_t event) {
        events.erase(std::find(events.begin(), events.end(), event));
        lists.erase(event);
    }
    void Subscribe(std::uintptr_t source, const Recorder* object, std::uintptr_t parameter) {
        const bool isEvent = std::find(events.begin(), events.end(), source) != events.end();
        if (lists.count(source) == 0 && !isEvent) {
            waitList.push_back(source);
        }
        lists[source].push_back({object, parameter});
    }
    void UnsubscribeAll(const Recorder* object) {
        for (auto& [source, list] : lists) {
            std::erase_if(list, [object](const Subscription& s) { return s.object == object; });
        }
    }
    void Unsubscribe(std::uintptr_t source) {
        if (lists.erase(source) != 0) {
            auto found = std::find(waitList.begin(), waitList.end(), source);
            if (found != waitList.end()) {
                waitList.erase(found);
            }
        }
    }
    // The calls one dispatch of the set events makes, in order.
    std::vector<std::pair<std::string, std::uintptr_t>> Dispatch(
        const std::vector<std::uintptr_t>& set) const {
        std::vector<std::pair<std::string, std::uintptr_t>> calls;
        for (std::uintptr_t event : events) {
            if (std::find(set.begin(), set.end(), event) == set.end() || lists.count(event) == 0) {
                continue;
            }
            for (const Subscription& s : lists.at(event)) {
                calls.emplace_back(s.object->name, s.parameter);
            }
        }
        return calls;
    }

    std::vector<std::uintptr_t> events;  // creation order
    std::map<std::uintptr_t, std::vector<Subscription>> lists;
    std::vector<std::uintptr_t> waitList;  // after the waiter's own event
};

TEST_F(Waiter, RandomRunsFollowThePlainModel) {
    std::mt19937 random(1106);
    std::vector<std::unique_ptr<Recorder>> subscribers;
    for (char name = 'p'; name <= 'u'; ++name) {
        subscribers.push_back(std::make_unique<Recorder>(std::string(1, name)));
    }
    std::vector<HANDLE> handles;
    for (int i = 0; i < 4; ++i) {
        handles.push_back(CreateEvent(nullptr, FALSE, FALSE, nullptr));
    }
    std::vector<CEvent*> events;
    WaiterModel model;
    auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    const HANDLE own = waiter.GetHandles().front();
    for (int step = 0; step < 3000; ++step) {
        const size_t op = pick(10);
        if (op < 2 || events.empty()) {
            CEvent* event = waiter.CreateEvent();
            events.push_back(event);
            model.Create(IObjectWaiter::SourceOf(event));
        } else if (op == 2) {
            const size_t at = pick(events.size());
            model.Remove(IObjectWaiter::SourceOf(events[at]));
            delete events[at];
            events.erase(events.begin() + static_cast<std::ptrdiff_t>(at));
        } else if (op < 6) {
            const std::uintptr_t source =
                pick(4) == 0 ? IObjectWaiter::SourceOf(handles[pick(handles.size())])
                             : IObjectWaiter::SourceOf(events[pick(events.size())]);
            Recorder* object = subscribers[pick(subscribers.size())].get();
            const std::uintptr_t parameter = static_cast<std::uintptr_t>(step);
            waiter.Subscribe(source, object, Recorder::Handle, parameter);
            model.Subscribe(source, object, parameter);
        } else if (op == 6) {
            Recorder* object = subscribers[pick(subscribers.size())].get();
            waiter.UnsubscribeAll(object);
            model.UnsubscribeAll(object);
        } else if (op == 7) {
            const std::uintptr_t source =
                pick(2) == 0 ? IObjectWaiter::SourceOf(handles[pick(handles.size())])
                             : IObjectWaiter::SourceOf(events[pick(events.size())]);
            waiter.Unsubscribe(source);
            model.Unsubscribe(source);
        } else {
            std::vector<std::uintptr_t> set;
            for (CEvent* event : events) {
                if (pick(3) == 0) {
                    event->Set();
                    set.push_back(IObjectWaiter::SourceOf(event));
                }
            }
            Recorder::Log().clear();
            waiter.Dispatch(own);
            waiter.RunActions();
            std::vector<std::pair<std::string, std::uintptr_t>> calls;
            for (const Recorder::Call& call : Recorder::Log()) {
                calls.emplace_back(call.who, call.parameter);
            }
            ASSERT_EQ(calls, model.Dispatch(set)) << "step " << step;
        }
        std::vector<std::uintptr_t> waitList;
        for (HANDLE handle : waiter.GetHandles()) {
            waitList.push_back(IObjectWaiter::SourceOf(handle));
        }
        waitList.erase(waitList.begin());
        ASSERT_EQ(waitList, model.waitList) << "step " << step;
    }
    for (CEvent* event : events) {
        delete event;
    }
    for (const auto& subscriber : subscribers) {
        waiter.UnsubscribeAll(subscriber.get());
    }
    for (HANDLE handle : handles) {
        waiter.Unsubscribe(IObjectWaiter::SourceOf(handle));
        CloseHandle(handle);
    }
}

// An event set again before the dispatch takes the quick way out of Set;
// random runs of sets, repeated sets, resets and dispatches against the
// plain rule: one dispatch calls the handler of every event whose last
// change since the previous dispatch was a Set, once, in creation order.
TEST_F(Waiter, RepeatedSetsAndResetsFollowThePlainRule) {
    std::mt19937 random(4917);
    constexpr size_t kEvents = 12;
    std::vector<CEvent*> events;
    for (size_t i = 0; i < kEvents; ++i) {
        events.push_back(waiter.CreateEvent());
        waiter.Subscribe(IObjectWaiter::SourceOf(events.back()), &a, Recorder::Handle, i);
    }
    std::vector<bool> pending(kEvents, false);
    auto pick = [&random](size_t n) {
        return std::uniform_int_distribution<size_t>(0, n - 1)(random);
    };
    const HANDLE own = waiter.GetHandles().front();
    for (int step = 0; step < 4000; ++step) {
        const size_t op = pick(8);
        const size_t at = pick(kEvents);
        if (op < 5) {
            events[at]->Set();
            pending[at] = true;
        } else if (op == 5) {
            events[at]->Reset();
            pending[at] = false;
        } else {
            Recorder::Log().clear();
            waiter.Dispatch(own);
            waiter.RunActions();
            std::vector<std::uintptr_t> calls, expected;
            for (const Recorder::Call& call : Recorder::Log()) {
                calls.push_back(call.parameter);
            }
            for (size_t i = 0; i < kEvents; ++i) {
                if (pending[i]) {
                    expected.push_back(i);
                }
                ASSERT_EQ(events[i]->IsSet(), 0) << "step " << step;
            }
            ASSERT_EQ(calls, expected) << "step " << step;
            pending.assign(kEvents, false);
        }
        for (size_t i = 0; i < kEvents; ++i) {
            ASSERT_EQ(events[i]->IsSet() != 0, pending[i]) << "step " << step;
        }
    }
    waiter.UnsubscribeAll(&a);
    for (CEvent* event : events) {
        delete event;
    }
}

}  // namespace
