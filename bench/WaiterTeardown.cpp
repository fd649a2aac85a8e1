// Closing the program with a long contact list: every contact row takes
// itself off the waiter (UnsubscribeAll), so does the list that watched them
// all, and every contact's event goes (RemoveEvent). Beside it, as many plain
// erasures from vectors (one for each row and one for each event), so the
// ratio is the cost per contact in units of one erasure. The teardown of a
// list a tenth as long is timed too: one linear in the contacts costs about
// the same per contact at both sizes ("growth" near 1; a little more for the
// long list, whose structures no longer stay in the caches), a quadratic one
// ten times as much.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "bench/Paired.h"
#include "foundation/CEvent.h"
#include "foundation/CObjectWaiter.h"

namespace {

constexpr int kPairs = 15;
// The most a teardown may grow per contact from a tenth of the list to all
// of it: linear stays near 1, quadratic reaches 10.
constexpr double kGrowthGoal = 3.0;

struct Subscriber : IObjectSignalHandler {
    static int OnSignal(IObjectSignalHandler*, std::uintptr_t, std::uintptr_t) { return 0; }
};

// A waiter with `contacts` events, each watched by its own row and all of
// them by one list, as the contact list screen watches them.
class ContactWaiter {
public:
    explicit ContactWaiter(int contacts) : m_rows(static_cast<size_t>(contacts)) {
        m_events.reserve(m_rows.size());
        for (Subscriber& row : m_rows) {
            CEvent* event = m_waiter.CreateEvent();
            m_events.push_back(event);
            const std::uintptr_t source = IObjectWaiter::SourceOf(event);
            m_waiter.Subscribe(source, &row, &Subscriber::OnSignal, 0);
            m_waiter.Subscribe(source, &m_list, &Subscriber::OnSignal, 0);
        }
    }

    // What closing does: the rows and the list go, then the contacts' events.
    void TearDown() {
        for (Subscriber& row : m_rows) {
            m_waiter.UnsubscribeAll(&row);
        }
        m_waiter.UnsubscribeAll(&m_list);
        for (CEvent* event : m_events) {
            delete event;
        }
        m_events.clear();
    }

private:
    CObjectWaiter m_waiter;
    std::vector<Subscriber> m_rows;
    Subscriber m_list;
    std::vector<CEvent*> m_events;
};

// Seconds to tear down a waiter of `contacts` (made beforehand, untimed).
double TeardownSeconds(int contacts) {
    ContactWaiter waiter(contacts);
    return bench::TimeBatch(1, [&] { waiter.TearDown(); });
}

// Seconds for the baseline: two vectors of `contacts` entries, each emptied
// one erasure at a time.
double ErasureSeconds(int contacts) {
    std::vector<void*> rows(static_cast<size_t>(contacts), nullptr);
    std::vector<void*> events(static_cast<size_t>(contacts), nullptr);
    return bench::TimeBatch(1, [&] {
        while (!rows.empty()) {
            rows.erase(rows.end() - 1);
            events.erase(events.end() - 1);
            benchmark::ClobberMemory();
        }
    });
}

void BM_WaiterTeardown(benchmark::State& state) {
    const int contacts = static_cast<int>(state.range(0));
    const int fewer = contacts / 10;
    bench::PairedRatio pairs;
    std::vector<double> tenth;
    for (auto _ : state) {
        pairs.AddPair(TeardownSeconds(contacts), ErasureSeconds(contacts));
        tenth.push_back(TeardownSeconds(fewer));
        state.SetIterationTime(pairs.SubjectTimes().back());
    }
    pairs.Report(state, "erasures");
    const double perContact = bench::Median(pairs.SubjectTimes()) / contacts;
    const double perContactTenth = bench::Median(tenth) / fewer;
    const double growth = perContact / perContactTenth;
    state.counters["per_contact_ns"] = perContact * 1e9;
    state.counters["per_contact_ns_at_tenth"] = perContactTenth * 1e9;
    state.counters["growth"] = growth;
    bench::LabelGoal(state, growth, kGrowthGoal);
}

}  // namespace

BENCHMARK(BM_WaiterTeardown)->Arg(5000)->UseManualTime()->Iterations(kPairs);
