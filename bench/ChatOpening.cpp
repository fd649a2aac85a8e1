// Opening the chat of a conversation of 100,000 stored messages of 500
// characters beside opening one of 10, in the real main window signed on to
// the bench network: the open chats page makes the chat on screen, the chat
// reads what it shows from the database, and the frame that shows it is
// painted. Both the time (CPU time of the thread) and the heap the opening
// takes at its peak are reported as ratios of the long conversation's to
// the short one's: neither may grow with the history.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/CMainWin.h"
#include "bench/HeapPeak.h"
#include "bench/Paired.h"
#include "bench/helpers/SignedOnWindow.h"
#include "imcore/CCntList.h"
#include "imcore/IIm.h"
#include "imcore/storage/CAccounts.h"
#include "imcore/storage/CHistoryStorage.h"
#include "screens/CMessageDlg.h"
#include "screens/COpenDialogs.h"

namespace {

using benchnet::Millis;

constexpr int kLongMessages = 100000;
constexpr int kShortMessages = 10;
constexpr size_t kCharacters = 500;
constexpr int kStoredAtOnce = 5000;
constexpr double kTimeGoal = 1.5;
constexpr double kHeapGoal = 1.5;

std::u16string Utf16(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

// The user and the contact in turns, each message numbered at its start.
void StoreConversation(int account, const std::u16string& uid, int count) {
    const std::u16string words =
        u"Привет, как дела? Nothing much, just got back from work. Созвонимся вечером. ";
    std::vector<HistoryMsgRecord> records;
    uint64_t time = 134000000000000000ULL;
    for (int i = 0; i < count; ++i) {
        const bool fromContact = i % 3 != 0;
        HistoryMsgRecord record;
        record.account = account;
        record.message_from = fromContact ? uid : u"bench@velotak.demo";
        record.message_to = fromContact ? u"bench@velotak.demo" : uid;
        record.sender = record.message_from;
        record.m_peer = uid;
        record.type = fromContact ? 2 : 3;
        record.message = Utf16(std::to_string(i) + " ");
        while (record.message.size() < kCharacters) {
            record.message +=
                words[(record.message.size() + static_cast<size_t>(i)) % words.size()];
        }
        time += 600000000ULL;
        record.time = time;
        records.push_back(std::move(record));
        if (records.size() == kStoredAtOnce || i + 1 == count) {
            CHistoryStorage::GetInstance()->AddMessages(std::move(records));
            records.clear();
        }
    }
}

class TwoConversations {
public:
    TwoConversations() : m_window(benchnet::Sizes{1, 2, 1, 0}) {}

    bool Ready() {
        if (!m_window.SignOn() || CAccounts::GetInstance()->sessions.empty()) {
            return false;
        }
        IIm* session = CAccounts::GetInstance()->sessions.begin()->second;
        CCntList* list = session->GetContactList();
        if (list == nullptr) {
            return false;
        }
        {
            ZENTO_CAutoCriticalSection guard(&list->lock);
            m_long = list->FindContact(Utf16(benchnet::BigNetwork::OvtpAddress(0)));
            m_short = list->FindContact(Utf16(benchnet::BigNetwork::OvtpAddress(1)));
        }
        if (m_long == nullptr || m_short == nullptr) {
            return false;
        }
        const int account = session->GetAccountId();
        StoreConversation(account, m_long->uid, kLongMessages);
        StoreConversation(account, m_short->uid, kShortMessages);
        IHistoryStorage* store = CHistoryStorage::GetInstance();
        if (store->GetMessageKeys(account, m_long->uid).size() != kLongMessages ||
            store->GetMessageKeys(account, m_short->uid).size() != kShortMessages) {
            return false;
        }
        // Each opening first reads from the file as the program would: the
        // cache of its pages starts the same for both.
        m_window.TurnFor(Millis(500));
        return true;
    }

    // Opens the chat, paints the frame that shows it; the seconds it took
    // and the heap it took at its peak, over what was held before.
    std::pair<double, double> Open(CContact* contact) {
        auto* page = static_cast<COpenDialogs*>(m_window.Window().GetOpenDialogs());
        const long long before = bench::HeapBytes();
        bench::MarkHeap();
        CMessageDlg* chat = nullptr;
        const double seconds = bench::TimeBatch(1, [&] {
            chat = page->OpenDialog(contact);
            m_window.Window().RunTurn();
        });
        const double peak = static_cast<double>(bench::HeapPeak() - before);
        page->CloseDialog(chat);
        m_window.TurnFor(Millis(50));
        return {seconds, peak};
    }

    CContact* Long() const { return m_long; }
    CContact* Short() const { return m_short; }

private:
    benchsupport::SignedOnWindow m_window;
    CContact* m_long = nullptr;
    CContact* m_short = nullptr;
};

void BM_OpenChatOf100000Messages(benchmark::State& state) {
    TwoConversations conversations;
    if (!conversations.Ready()) {
        state.SkipWithError(
            "the bench network's contacts did not come, or their messages were not stored");
        return;
    }
    bench::PairedRatio times;
    bench::PairedRatio heaps;
    std::vector<double> shortHeaps;
    bool longFirst = true;
    for (auto _ : state) {
        std::pair<double, double> longOpen;
        std::pair<double, double> shortOpen;
        if (longFirst) {
            longOpen = conversations.Open(conversations.Long());
            shortOpen = conversations.Open(conversations.Short());
        } else {
            shortOpen = conversations.Open(conversations.Short());
            longOpen = conversations.Open(conversations.Long());
        }
        longFirst = !longFirst;
        times.AddPair(longOpen.first, shortOpen.first);
        heaps.AddPair(longOpen.second, shortOpen.second);
        shortHeaps.push_back(shortOpen.second);
        state.SetIterationTime(longOpen.first);
    }
    times.Report(state, "ten_messages");
    const double timeRatio = times.Ratio();
    const double heapRatio = heaps.Ratio();
    state.counters["heap_ratio"] = heapRatio;
    state.counters["heap_long_kib"] = bench::Median(heaps.SubjectTimes()) / 1024;
    state.counters["heap_short_kib"] = bench::Median(shortHeaps) / 1024;
    state.counters["goal_time"] = kTimeGoal;
    state.counters["goal_heap"] = kHeapGoal;
    state.SetLabel(timeRatio <= kTimeGoal && heapRatio <= kHeapGoal ? "within the goal"
                                                                    : "OVER THE GOAL");
}
BENCHMARK(BM_OpenChatOf100000Messages)
    ->UseManualTime()
    ->Iterations(9)
    ->Unit(benchmark::kMillisecond);

}  // namespace
