// Cost of handing work from a worker thread to the loop thread through a
// CEvent, beside the same hand-over through a bare mutex and condition
// variable. Each CEvent benchmark also reports its ratio to the bare
// hand-over measured in the same run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"
#include "platform/Kernel.h"

namespace {

using Clock = std::chrono::steady_clock;

// The worker waits for this after each hand-over in the latency runs; both
// variants use the same, so only the forward path differs.
struct Ack {
    std::mutex lock;
    std::condition_variable changed;
    long count = 0;
    void Give() {
        std::lock_guard<std::mutex> guard(lock);
        ++count;
        changed.notify_one();
    }
    void AwaitCount(long target) {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait(guard, [&] { return count >= target; });
    }
};

// Items handed over in the throughput runs.
struct Inbox {
    std::mutex lock;
    std::deque<int> items;
    std::atomic<long> consumed{0};
    void Push(int item) {
        std::lock_guard<std::mutex> guard(lock);
        items.push_back(item);
    }
    void Drain() {
        std::lock_guard<std::mutex> guard(lock);
        consumed.fetch_add(static_cast<long>(items.size()));
        items.clear();
    }
};

// The GUI loop on a thread of its own, with one CEvent whose handler acks
// and drains the inbox.
class WaiterLoop : public IObjectSignalHandler {
public:
    WaiterLoop() : event_(waiter_.CreateEvent()) {
        waiter_.Subscribe(IObjectWaiter::SourceOf(event_), this, &WaiterLoop::OnEvent, 0);
        thread_ = std::thread([this] { Run(); });
    }
    ~WaiterLoop() override {
        running_.store(false);
        event_->Set();
        thread_.join();
        delete event_;
    }
    CEvent* Event() { return event_; }
    Ack ack;
    Inbox inbox;

private:
    static int OnEvent(IObjectSignalHandler* object, std::uintptr_t, std::uintptr_t) {
        auto* self = static_cast<WaiterLoop*>(object);
        self->inbox.Drain();
        self->ack.Give();
        return 0;
    }
    void Run() {
        while (running_.load()) {
            waiter_.RunActions();
            std::vector<platform::HANDLE> handles = waiter_.GetHandles();
            platform::DWORD result = platform::WaitForMultipleObjects(
                static_cast<platform::DWORD>(handles.size()), handles.data(), platform::FALSE, 100);
            if (result < handles.size()) {
                waiter_.Dispatch(handles[result]);
            }
        }
    }

    CObjectWaiter waiter_;
    CEvent* event_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

// The bare hand-over: a flag under a mutex and a condition variable.
class CondVarLoop {
public:
    CondVarLoop() : thread_([this] { Run(); }) {}
    ~CondVarLoop() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            running_ = false;
        }
        wake_.notify_one();
        thread_.join();
    }
    void Signal() {
        {
            std::lock_guard<std::mutex> guard(lock_);
            pending_ = true;
        }
        wake_.notify_one();
    }
    Ack ack;
    Inbox inbox;

private:
    void Run() {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [&] { return pending_ || !running_; });
            if (!running_) {
                return;
            }
            pending_ = false;
            guard.unlock();
            inbox.Drain();
            ack.Give();
            guard.lock();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    bool pending_ = false;
    bool running_ = true;
    std::thread thread_;
};

// Seconds per round trip of the bare hand-over, measured now.
double CondVarRoundTrip() {
    constexpr long kRounds = 2000;
    CondVarLoop loop;
    auto start = Clock::now();
    for (long i = 1; i <= kRounds; ++i) {
        loop.Signal();
        loop.ack.AwaitCount(i);
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

void BM_LatencyCEvent(benchmark::State& state) {
    WaiterLoop loop;
    long round = 0;
    auto start = Clock::now();
    for (auto _ : state) {
        loop.Event()->Set();
        loop.ack.AwaitCount(++round);
    }
    double perRound =
        std::chrono::duration<double>(Clock::now() - start).count() / static_cast<double>(round);
    state.counters["ratio_to_condvar"] = perRound / CondVarRoundTrip();
}

void BM_LatencyCondVar(benchmark::State& state) {
    CondVarLoop loop;
    long round = 0;
    for (auto _ : state) {
        loop.Signal();
        loop.ack.AwaitCount(++round);
    }
}

// A burst of items, each pushed and signalled, until the loop has taken all.
template <typename Loop, typename Signal>
double Burst(Loop& loop, Signal signal, long items) {
    long before = loop.inbox.consumed.load();
    auto start = Clock::now();
    for (long i = 0; i < items; ++i) {
        loop.inbox.Push(static_cast<int>(i));
        signal();
    }
    while (loop.inbox.consumed.load() < before + items) {
        std::this_thread::yield();
    }
    return std::chrono::duration<double>(Clock::now() - start).count();
}

constexpr long kBurst = 1000;

void BM_ThroughputCEvent(benchmark::State& state) {
    WaiterLoop loop;
    double spent = 0;
    for (auto _ : state) {
        spent += Burst(
            loop, [&] { loop.Event()->Set(); }, kBurst);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
    CondVarLoop baseline;
    double baseSpent = Burst(
                           baseline, [&] { baseline.Signal(); }, kBurst * 20) /
                       20;
    state.counters["ratio_to_condvar"] =
        spent / static_cast<double>(state.iterations()) / baseSpent;
}

void BM_ThroughputCondVar(benchmark::State& state) {
    CondVarLoop loop;
    for (auto _ : state) {
        Burst(
            loop, [&] { loop.Signal(); }, kBurst);
    }
    state.SetItemsProcessed(state.iterations() * kBurst);
}

BENCHMARK(BM_LatencyCondVar)->UseRealTime();
BENCHMARK(BM_LatencyCEvent)->UseRealTime();
BENCHMARK(BM_ThroughputCondVar)->UseRealTime();
BENCHMARK(BM_ThroughputCEvent)->UseRealTime();

}  // namespace
