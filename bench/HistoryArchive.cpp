// The message archive of a 10,000-message conversation in a real database
// file: opening it (the keys read, the stretch at the end read and laid out,
// the frame painted) beside reading every row of the conversation, which is
// what the archive did before it laid out only a stretch; and the heap the
// open archive keeps per byte of the stored text (two a character, as the
// program holds text), and per byte of the text it has laid out.
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "screens/CArchiveView.h"
#include "ui/CRootWin.h"

namespace {

constexpr int kMessages = 10000;
constexpr int kAccount = 1;
constexpr const char16_t* kUid = u"friend@example.ru";
// Opening may cost this many times reading the rows.
constexpr double kOpenGoal = 1;

size_t HeapWithMappedBlocks() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// Turns of one to three messages by each side, from a few words to a few
// lines, now and then a long one.
std::vector<HistoryMsgRecord> Conversation() {
    const std::u16string words =
        u"Привет, как дела? Nothing much, just got back from work. Созвонимся вечером, "
        u"хорошо? Sure, after eight. Купи хлеба по дороге, пожалуйста. ";
    std::vector<HistoryMsgRecord> talk;
    uint64_t time = 134000000000000000ULL;
    for (int i = 0; i < kMessages; ++i) {
        const bool hers = (i / 2 + i / 3) % 2 == 0;
        HistoryMsgRecord record;
        record.account = kAccount;
        record.message_from = hers ? kUid : u"me@example.ru";
        record.message_to = hers ? u"me@example.ru" : kUid;
        record.sender = hers ? u"Алексей" : u"me@example.ru";
        record.type = hers ? 2 : 3;
        const size_t length = i % 50 == 0 ? 3000 : 8 + static_cast<size_t>(i * 37 % 150);
        for (size_t k = 0; k < length; ++k) {
            record.message += words[(static_cast<size_t>(i) * 11 + k) % words.size()];
        }
        time += 600000000ULL;
        record.time = time;
        talk.push_back(std::move(record));
    }
    return talk;
}

class StoredConversation {
public:
    StoredConversation() {
        std::string pattern = "/tmp/velotak-bench-archive-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) {
            return;
        }
        m_home = pattern;
        std::filesystem::create_directories(m_home + "/data");
        platform::SetConfigOverride("HOME", m_home);
        for (const HistoryMsgRecord& record : Conversation()) {
            m_textBytes += static_cast<double>(record.message.size() * sizeof(char16_t));
            Store()->AddMessage(record);
        }
        m_root.Create();
        m_root.BuildContent(240, 320);
    }
    ~StoredConversation() {
        CHistoryStorage::ReleaseInstance();
        platform::ClearConfigOverride("HOME");
        if (!m_home.empty()) {
            std::filesystem::remove_all(m_home);
        }
    }
    bool IsReady() const { return !m_home.empty(); }
    static IHistoryStorage* Store() { return CHistoryStorage::GetInstance(); }
    double TextBytes() const { return m_textBytes; }

    // The archive's view as the archive screen opens it, painted.
    CArchiveView* Open() {
        auto* view = new CArchiveView;
        view->SetWidth(240);
        view->SetHeight(235);
        m_root.AddChild(view);
        view->Open(Store(), kAccount, kUid, Store()->GetMessageKeys(kAccount, kUid));
        m_root.PaintDirty();
        return view;
    }
    void Close(CArchiveView* view) {
        view->Close();
        m_root.PaintDirty();
    }

private:
    std::string m_home;
    double m_textBytes = 0;
    CRootWin m_root;
};

void BM_ArchiveOf10000Messages(benchmark::State& state) {
    StoredConversation stored;
    if (!stored.IsReady()) {
        state.SkipWithError("no folder for the database");
        return;
    }
    bench::PairedRatio pairs;
    std::vector<double> keptBytes;
    double laidOutBytes = 0;
    for (auto _ : state) {
        const size_t before = HeapWithMappedBlocks();
        CArchiveView* view = nullptr;
        const double open = bench::TimeBatch(1, [&] { view = stored.Open(); });
        keptBytes.push_back(static_cast<double>(HeapWithMappedBlocks()) -
                            static_cast<double>(before));
        laidOutBytes = static_cast<double>(view->GetChunkCount() * sizeof(char16_t));
        stored.Close(view);
        const double read = bench::TimeBatch(1, [&] {
            auto rows = StoredConversation::Store()->GetMessages(kAccount, kUid);
            benchmark::DoNotOptimize(rows.get());
        });
        pairs.AddPair(open, read);
        state.SetIterationTime(open);
    }
    pairs.Report(state, "reading_its_rows");
    const double kept = bench::Median(keptBytes);
    state.counters["messages"] = kMessages;
    state.counters["text_kib"] = stored.TextBytes() / 1024;
    state.counters["archive_kib"] = kept / 1024;
    state.counters["bytes_per_text_byte"] = kept / stored.TextBytes();
    state.counters["bytes_per_laid_out_text_byte"] = kept / laidOutBytes;
    bench::LabelGoal(state, state.counters["ratio_to_reading_its_rows"], kOpenGoal);
}
BENCHMARK(BM_ArchiveOf10000Messages)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

}  // namespace
