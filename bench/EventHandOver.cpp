// Cost of handing work from a worker thread to the loop thread through a
// CEvent, beside the same hand-over through a bare mutex and condition
// variable. Both run on the same two threads in the same process: one loop
// thread serves a batch of one kind, then a batch of the other, alternating,
// and every batch of a pair has the same size. The ratio is the median over
// the pairs.
#include <benchmark/benchmark.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/CountAllocations.h"
#include "bench/Paired.h"
#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "platform/Kernel.h"

namespace {

// Items taken by the loop so far; the worker waits on it.
struct Ack {
    std::mutex lock;
    std::condition_variable changed;
    long count = 0;
    void Give(long items) {
        std::lock_guard<std::mutex> guard(lock);
        count += items;
        changed.notify_one();
    }
    void AwaitCount(long target) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return count >= target; });
    }
    long Count() {
        std::lock_guard<std::mutex> guard(lock);
        return count;
    }
};

// Items handed over; a vector keeps its room, so the inbox itself never
// allocates once warm.
struct Inbox {
    std::mutex lock;
    std::vector<int> items;
    long consumed = 0;  // loop thread only
    void Push(int item) {
        std::lock_guard<std::mutex> guard(lock);
        items.push_back(item);
    }
    long Drain() {
        std::lock_guard<std::mutex> guard(lock);
        const auto n = static_cast<long>(items.size());
        items.clear();
        consumed += n;
        return n;
    }
};

enum class Kind { Stop, Waiter, CondVar };

// One loop thread that serves batches of either kind, as the worker asks.
class SharedLoop : public IObjectSignalHandler {
public:
    SharedLoop() : m_event(m_waiter.CreateEvent()) {
        m_waiter.Subscribe(IObjectWaiter::SourceOf(m_event), this, &SharedLoop::OnEvent, 0);
        m_inbox.items.reserve(1 << 16);
        m_thread = std::thread([this] { Run(); });
    }
    ~SharedLoop() override {
        Post(Kind::Stop, 0);
        m_thread.join();
        delete m_event;
    }

    // Seconds for `rounds` hand-overs of one item each, every one waited for.
    double Latency(Kind kind, long rounds) {
        const long base = Begin(kind, rounds);
        const auto start = bench::Clock::now();
        for (long i = 1; i <= rounds; ++i) {
            m_inbox.Push(static_cast<int>(i));
            Signal(kind);
            m_ack.AwaitCount(base + i);
        }
        return std::chrono::duration<double>(bench::Clock::now() - start).count();
    }

    // Seconds for a burst of `items`, each pushed and signalled, until the
    // loop has taken them all.
    double Burst(Kind kind, long items) {
        const long base = Begin(kind, items);
        const auto start = bench::Clock::now();
        for (long i = 0; i < items; ++i) {
            m_inbox.Push(static_cast<int>(i));
            Signal(kind);
        }
        m_ack.AwaitCount(base + items);
        return std::chrono::duration<double>(bench::Clock::now() - start).count();
    }

private:
    static int OnEvent(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        auto* self = static_cast<SharedLoop*>(object);
        self->m_ack.Give(self->m_inbox.Drain());
        return 0;
    }

    void Signal(Kind kind) {
        if (kind == Kind::Waiter) {
            m_event->Set();
            return;
        }
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_pending = true;
        }
        m_wake.notify_one();
    }

    // Hands the loop its next batch and waits until it serves it; returns
    // the item count the batch starts from.
    long Begin(Kind kind, long items) {
        const long base = m_ack.Count();
        Post(kind, base + items);
        std::unique_lock<std::mutex> guard(m_controlLock);
        m_controlChanged.wait(guard, [&] { return m_serving; });
        return base;
    }

    void Post(Kind kind, long target) {
        std::lock_guard<std::mutex> guard(m_controlLock);
        m_kind = kind;
        m_target = target;
        m_serving = false;
        m_posted = true;
        m_controlChanged.notify_all();
    }

    void Run() {
        for (;;) {
            Kind kind;
            long target;
            {
                std::unique_lock<std::mutex> guard(m_controlLock);
                m_controlChanged.wait(guard, [&] { return m_posted; });
                m_posted = false;
                kind = m_kind;
                target = m_target;
                m_serving = true;
                m_controlChanged.notify_all();
            }
            if (kind == Kind::Stop) {
                return;
            }
            if (kind == Kind::Waiter) {
                ServeWaiter(target);
            } else {
                ServeCondVar(target);
            }
        }
    }

    // The GUI loop's turn: run what was dispatched, wait, dispatch.
    void ServeWaiter(long target) {
        std::vector<platform::HANDLE>& handles = m_handles;
        for (;;) {
            m_waiter.RunActions();
            if (m_inbox.consumed >= target) {
                return;
            }
            m_waiter.GetHandles(handles);
            const platform::DWORD result = platform::WaitForMultipleObjects(
                static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE, 100);
            if (result < handles.size()) {
                m_waiter.Dispatch(handles[result]);
            }
        }
    }

    // The bare hand-over: a flag under a mutex and a condition variable.
    void ServeCondVar(long target) {
        std::unique_lock<std::mutex> guard(m_lock);
        while (m_inbox.consumed < target) {
            m_wake.wait(guard, [&] { return m_pending; });
            m_pending = false;
            guard.unlock();
            m_ack.Give(m_inbox.Drain());
            guard.lock();
        }
    }

    CObjectWaiter m_waiter;
    CEvent* m_event;
    std::vector<platform::HANDLE> m_handles;  // loop thread only
    Ack m_ack;
    Inbox m_inbox;

    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_pending = false;

    std::mutex m_controlLock;
    std::condition_variable m_controlChanged;
    bool m_posted = false;
    bool m_serving = false;
    Kind m_kind = Kind::Stop;
    long m_target = 0;

    std::thread m_thread;
};

constexpr long kRounds = 200;
// The most one hand-over, waited for, may cost in condition-variable round
// trips.
constexpr double kLatencyGoal = 1.5;
constexpr long kBurst = 1000;
constexpr int kPairs = 41;

// One pair per iteration; the reported time is the CEvent batch's. The
// allocations are counted over the CEvent batches (both threads).
// Returns the median ratio.
template <typename Measure>
double Paired(benchmark::State& state, long batch, Measure measure) {
    SharedLoop loop;
    measure(loop, Kind::Waiter, batch);  // warm: handles, queues, inbox
    measure(loop, Kind::CondVar, batch);
    bench::PairedRatio pairs;
    long allocations = 0;
    for (auto _ : state) {
        double waiter = 0;
        double condVar = 0;
        const bool waiterFirst = state.iterations() % 2 == 0;
        if (!waiterFirst) {
            condVar = measure(loop, Kind::CondVar, batch);
        }
        const long before = bench::Allocations();
        waiter = measure(loop, Kind::Waiter, batch);
        allocations += bench::Allocations() - before;
        if (waiterFirst) {
            condVar = measure(loop, Kind::CondVar, batch);
        }
        pairs.AddPair(waiter / batch, condVar / batch);
        state.SetIterationTime(waiter / batch);
    }
    pairs.Report(state, "condvar");
    state.counters["allocs_per_handover"] =
        static_cast<double>(allocations) / static_cast<double>(state.iterations() * batch);
    return pairs.Ratio();
}

void BM_LatencyCEventVsCondVar(benchmark::State& state) {
    const double ratio = Paired(
        state, kRounds, [](SharedLoop& loop, Kind kind, long n) { return loop.Latency(kind, n); });
    bench::LabelGoal(state, ratio, kLatencyGoal);
}

void BM_ThroughputCEventVsCondVar(benchmark::State& state) {
    Paired(state, kBurst, [](SharedLoop& loop, Kind kind, long n) { return loop.Burst(kind, n); });
    state.SetItemsProcessed(state.iterations() * kBurst);
}

BENCHMARK(BM_LatencyCEventVsCondVar)->UseManualTime()->Iterations(kPairs);
BENCHMARK(BM_ThroughputCEventVsCondVar)->UseManualTime()->Iterations(kPairs);

}  // namespace
