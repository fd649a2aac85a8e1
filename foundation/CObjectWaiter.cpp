#include "foundation/CObjectWaiter.h"

#include <algorithm>
#include <limits>
#include <new>

namespace {

// A countdown as the ticks left until its period next reaches 0: a count of
// 0 (only a period of 0 has one) wraps round the whole 32-bit range first.
constexpr std::uint64_t kWrap = std::uint64_t{1} << 32;

std::uint64_t TicksLeft(std::uint32_t count) {
    return count == 0 ? kWrap : count;
}

template <typename Container, typename Predicate>
void EraseIf(Container& container, Predicate predicate) {
    container.erase(std::remove_if(container.begin(), container.end(), predicate), container.end());
}

}  // namespace

CObjectWaiter::CObjectWaiter()
    : ownEvent_(platform::CreateEvent(nullptr, platform::FALSE, platform::FALSE, nullptr)) {
    waitList_.push_back(ownEvent_);
}

CObjectWaiter::~CObjectWaiter() {
    ZENTO_CAutoCriticalSection guard(&lock_);
    platform::CloseHandle(ownEvent_);
}

CEvent* CObjectWaiter::CreateEvent() {
    ZENTO_CAutoCriticalSection guard(&lock_);
    auto* event = ::new (eventRoom_.Take()) CEvent(this);
    events_.push_back(event);
    return event;
}

void CObjectWaiter::GiveEventRoom(void* room) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    eventRoom_.Give(room);
}

void CObjectWaiter::IndexEvents() {
    // Each entry's place is fetched a few events ahead: a list of thousands
    // enters its events without a stall each.
    constexpr std::size_t kAhead = 8;
    for (std::size_t i = indexed_; i < events_.size(); ++i) {
        if (i + kAhead < events_.size() && events_[i + kAhead] != nullptr) {
            eventSlots_.Prefetch(SourceOf(events_[i + kAhead]));
        }
        if (events_[i] != nullptr) {
            eventSlots_.Set(SourceOf(events_[i]), i);
        }
    }
    indexed_ = events_.size();
}

void CObjectWaiter::CompactEvents() {
    std::size_t kept = 0;
    for (CEvent* event : events_) {
        if (event == nullptr) {
            continue;
        }
        eventSlots_.Set(SourceOf(event), kept);
        events_[kept++] = event;
    }
    events_.resize(kept);
    indexed_ = kept;
    removedEvents_ = 0;
}

void CObjectWaiter::DropSource(HandlersBySource::iterator entry) {
    for (const Handler& handler : entry->second) {
        auto subscriber = sourcesOf_.find(handler.object);
        if (subscriber == sourcesOf_.end()) {
            continue;
        }
        subscriber->second.Drop(entry->first);
        if (subscriber->second.Empty()) {
            sourcesOf_.erase(subscriber);
        }
    }
    bySource_.erase(entry);
}

void CObjectWaiter::RemoveEvent(CEvent* event) {
    auto source = SourceOf(event);
    ZENTO_CAutoCriticalSection guard(&lock_);
    IndexEvents();
    if (const std::size_t* slot = eventSlots_.Find(source)) {
        events_[*slot] = nullptr;
        eventSlots_.Erase(source);
        if (++removedEvents_ * 2 > events_.size()) {
            CompactEvents();
        }
    }
    auto handlers = bySource_.find(source);
    if (handlers != bySource_.end()) {
        DropSource(handlers);
    }
    // A call still queued for the event would hand its handler a pointer to
    // a deleted event.
    WithdrawCalls([source](const QueuedCall& call) { return call.source == source; });
}

void CObjectWaiter::SignalEvent(CEvent* event) {
    {
        ZENTO_CAutoCriticalSection guard(&lock_);
        signalled_.push_back(SourceOf(event));
    }
    platform::SetEvent(ownEvent_);
}

void CObjectWaiter::PostAction(IAction* action) {
    {
        ZENTO_CAutoCriticalSection guard(&lock_);
        posted_.push_back(action);
    }
    // Posted from a session's thread, it would otherwise wait for whatever
    // wakes the loop next: seconds, on a quiet screen.
    platform::SetEvent(ownEvent_);
}

void CObjectWaiter::WithdrawAction(IAction* action) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    EraseIf(posted_, [action](IAction* a) { return a == action; });
}

void CObjectWaiter::QueueAction(IAction* action) {
    {
        ZENTO_CAutoCriticalSection guard(&lock_);
        queued_.push_back(QueuedCall{action, Handler{}, 0, false});
    }
    // A session's answer to a screen is queued from its own thread.
    platform::SetEvent(ownEvent_);
}

int CObjectWaiter::AddTimer(std::uint32_t period, IObjectSignalHandler* object,
                            SignalCallback callback, std::uintptr_t parameter) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    byPeriod_[period].push_back(Handler{object, callback, parameter});
    countdowns_[period] = period;
    return 0;
}

bool CObjectWaiter::IsOwnEvent(std::uintptr_t source) {
    IndexEvents();
    return eventSlots_.Contains(source);
}

int CObjectWaiter::Subscribe(std::uintptr_t source, IObjectSignalHandler* object,
                             SignalCallback callback, std::uintptr_t parameter) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    if (bySource_.find(source) == bySource_.end() && !IsOwnEvent(source)) {
        waitList_.push_back(reinterpret_cast<platform::HANDLE>(source));
    }
    bySource_[source].push_back(Handler{object, callback, parameter});
    sourcesOf_[object].Add(source);
    return 0;
}

int CObjectWaiter::RemoveTimer(IObjectSignalHandler* object, std::uint32_t period) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    // A tick queued before the removal (the beat taken ahead of a tap in the
    // same turn) would step an animation that has just ended, or repeat a
    // key that has just been let go.
    WithdrawCalls([object, period](const QueuedCall& call) {
        return call.timer && call.handler.object == object && call.source == period;
    });
    auto it = byPeriod_.find(period);
    if (it == byPeriod_.end()) {
        return 0;
    }
    EraseIf(it->second, [object](const Handler& h) { return h.object == object; });
    if (it->second.empty()) {
        byPeriod_.erase(it);  // the countdown stays
    }
    return 0;
}

int CObjectWaiter::UnsubscribeAll(IObjectSignalHandler* object) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    WithdrawCalls([object](const QueuedCall& call) { return call.handler.object == object; });
    auto notObject = [object](const Handler& h) { return h.object == object; };
    auto subscriber = sourcesOf_.find(object);
    if (subscriber != sourcesOf_.end()) {
        subscriber->second.ForEach([&](std::uintptr_t source, unsigned) {
            auto handlers = bySource_.find(source);
            if (handlers != bySource_.end()) {
                EraseIf(handlers->second, notObject);  // the emptied list stays
            }
        });
        sourcesOf_.erase(subscriber);
    }
    for (auto& [period, handlers] : byPeriod_) {
        EraseIf(handlers, notObject);
    }
    return 0;
}

int CObjectWaiter::Unsubscribe(std::uintptr_t source) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    WithdrawCalls([source](const QueuedCall& call) { return call.source == source; });
    auto it = bySource_.find(source);
    if (it == bySource_.end()) {
        return 0;
    }
    DropSource(it);
    auto handle = reinterpret_cast<platform::HANDLE>(source);
    // Never the waiter's own event at index 0.
    auto found = std::find(waitList_.begin() + 1, waitList_.end(), handle);
    if (found != waitList_.end()) {
        waitList_.erase(found);
    }
    return 0;
}

std::vector<platform::HANDLE> CObjectWaiter::GetHandles() {
    ZENTO_CAutoCriticalSection guard(&lock_);
    return waitList_;
}

void CObjectWaiter::GetHandles(std::vector<platform::HANDLE>& out) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    out.assign(waitList_.begin(), waitList_.end());
}

template <typename Match>
void CObjectWaiter::WithdrawCalls(Match match) {
    // Only the waiter's own calls; actions queued by others stay.
    auto pending = queued_.begin() + static_cast<std::ptrdiff_t>(queuedHead_);
    queued_.erase(std::remove_if(pending, queued_.end(),
                                 [&match](const QueuedCall& call) {
                                     return call.action == nullptr && match(call);
                                 }),
                  queued_.end());
}

void CObjectWaiter::QueueHandlers(const std::vector<Handler>& handlers, std::uintptr_t source,
                                  bool timer) {
    for (const Handler& h : handlers) {
        queued_.push_back(QueuedCall{nullptr, h, source, timer});
    }
}

bool CObjectWaiter::TakeQueued(QueuedCall& call) {
    if (queuedHead_ >= queued_.size()) {
        return false;
    }
    call = queued_[queuedHead_++];
    if (queuedHead_ == queued_.size()) {
        queued_.clear();
        queuedHead_ = 0;
    }
    return true;
}

void CObjectWaiter::QueueSignalledEvents() {
    IndexEvents();
    // Only the events set since the last wake are looked at, in the order
    // they were made; one set twice, or gone meanwhile, is met once or not.
    slotted_.clear();
    for (std::uintptr_t source : signalled_) {
        if (const std::size_t* slot = eventSlots_.Find(source)) {
            slotted_.push_back(*slot);
        }
    }
    signalled_.clear();
    std::sort(slotted_.begin(), slotted_.end());
    slotted_.erase(std::unique(slotted_.begin(), slotted_.end()), slotted_.end());
    for (std::size_t slot : slotted_) {
        CEvent* event = events_[slot];
        if (event == nullptr || !event->TakeSet()) {
            continue;
        }
        auto it = bySource_.find(SourceOf(event));
        if (it != bySource_.end()) {
            QueueHandlers(it->second, it->first);
        }
    }
}

int CObjectWaiter::Dispatch(platform::HANDLE signalled) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    if (signalled == ownEvent_) {
        QueueSignalledEvents();
        return 0;
    }
    auto it = bySource_.find(SourceOf(signalled));
    if (it != bySource_.end()) {
        QueueHandlers(it->second, it->first);
    }
    return 0;
}

int CObjectWaiter::RunActions() {
    // Each action is taken out under the lock and run outside it. Taking one
    // at a time keeps the order: anything posted or queued meanwhile joins
    // the back of its queue, and a call withdrawn meanwhile is simply gone.
    for (;;) {
        IAction* action = nullptr;
        {
            ZENTO_CAutoCriticalSection guard(&lock_);
            if (posted_.empty()) {
                break;
            }
            action = posted_.front();
            posted_.pop_front();
        }
        action->Execute(nullptr);
    }
    // Actions posted from here on wait for the next pass.
    for (;;) {
        QueuedCall call{};
        {
            ZENTO_CAutoCriticalSection guard(&lock_);
            if (!TakeQueued(call)) {
                break;
            }
        }
        if (call.action != nullptr) {
            call.action->Execute(nullptr);
            continue;
        }
        call.handler.callback(call.handler.object, call.source, call.handler.parameter);
    }
    return 0;
}

void CObjectWaiter::RunQueuedActions() {
    std::vector<IAction*> actions;
    {
        ZENTO_CAutoCriticalSection guard(&lock_);
        auto pending = queued_.begin() + static_cast<std::ptrdiff_t>(queuedHead_);
        for (auto it = pending; it != queued_.end(); ++it) {
            if (it->action != nullptr) {
                actions.push_back(it->action);
            }
        }
        queued_.erase(std::remove_if(pending, queued_.end(),
                                     [](const QueuedCall& call) { return call.action != nullptr; }),
                      queued_.end());
        if (queuedHead_ >= queued_.size()) {
            queued_.clear();
            queuedHead_ = 0;
        }
    }
    for (IAction* action : actions) {
        action->Execute(nullptr);
    }
}

void CObjectWaiter::ProcessTimers() {
    ZENTO_CAutoCriticalSection guard(&lock_);
    OneTick();
}

void CObjectWaiter::OneTick() {
    for (auto& [period, countdown] : countdowns_) {
        if (--countdown != 0) {
            continue;
        }
        countdown = period;
        auto it = byPeriod_.find(period);
        if (it != byPeriod_.end()) {
            QueueHandlers(it->second, period, true);
        }
    }
}

void CObjectWaiter::ProcessTimers(std::uint32_t ticks) {
    ZENTO_CAutoCriticalSection guard(&lock_);
    while (ticks > 0) {
        const std::uint32_t quiet = std::min(ticks, QuietTicksLocked());
        CountDownQuiet(quiet);
        ticks -= quiet;
        if (ticks == 0) {
            return;
        }
        --ticks;
        OneTick();
    }
}

std::uint32_t CObjectWaiter::QuietTicks() {
    ZENTO_CAutoCriticalSection guard(&lock_);
    return QuietTicksLocked();
}

std::uint32_t CObjectWaiter::QuietTicksLocked() const {
    std::uint64_t quiet = std::numeric_limits<std::uint32_t>::max();
    for (const auto& [period, handlers] : byPeriod_) {
        auto countdown = countdowns_.find(period);
        if (handlers.empty() || countdown == countdowns_.end()) {
            continue;
        }
        quiet = std::min(quiet, TicksLeft(countdown->second) - 1);
    }
    return static_cast<std::uint32_t>(quiet);
}

void CObjectWaiter::CountDownQuiet(std::uint32_t ticks) {
    // Periods without handlers may come round several times meanwhile.
    for (auto& [period, countdown] : countdowns_) {
        const std::uint64_t left = TicksLeft(countdown);
        std::uint64_t after = left - ticks;
        if (ticks >= left) {
            const std::uint64_t full = TicksLeft(period);
            after = full - (ticks - left) % full;
        }
        countdown = static_cast<std::uint32_t>(after);
    }
}
