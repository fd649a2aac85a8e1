// Long texts on the 240x320 chat screen of the real main window: a long
// message appended to the chat's history view together with the frame that
// shows it, and one character typed at the end of a long input box with its
// frame, each beside one full repaint of the same screen. The history
// benchmarks also report the heap the view keeps per character of the
// message beyond the characters themselves. A stranger's message of smile
// tags that are never closed is shown beside as many closed ones, and beside
// half as many unclosed ones: no slower than the smiles a friend sends, and
// linear in the number of tags. A day's chat of 1,000 ordinary messages is
// weighed against the text it was given and against the same messages kept
// as plain records.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "app/CMainWin.h"
#include "bench/Paired.h"
#include "bench/helpers/SignedOnWindow.h"
#include "imcore/ChatMessage.h"
#include "imcore/SmileCodes.h"
#include "screens/CHistoryWidget.h"
#include "screens/CMessageDlg.h"
#include "screens/COpenDialogs.h"

namespace {

using benchnet::Millis;

constexpr int kInputCharacters = 10000;
constexpr double kTypingGoal = 2;
constexpr double kBytesPerCharacterGoal = 32;
constexpr int kSmileTags = 80000;
constexpr double kUnclosedTagsGoal = 1.5;
constexpr double kTagGrowthGoal = 2.2;
constexpr int kChatMessages = 1000;

// Words of both alphabets in one paragraph, as a stranger's flood would
// come: no line break to cut it short.
std::u16string MakeText(int characters) {
    const std::u16string words = u"Привет, how are you doing today? Всё хорошо, спасибо. ";
    std::u16string text;
    text.reserve(static_cast<size_t>(characters));
    for (int i = 0; i < characters; ++i) {
        text += words[i % words.size()];
    }
    return text;
}

std::u16string Repeat(const std::u16string& piece, int count) {
    std::u16string text;
    text.reserve(piece.size() * static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        text += piece;
    }
    return text;
}

// A message of the contact's with that text.
HistoryMsgRecord FromContact(std::u16string text) {
    HistoryMsgRecord record;
    record.type = 2;
    record.sender = u"Алексей 0";
    record.message = std::move(text);
    return record;
}

size_t HeapInUse() {
    return mallinfo2().uordblks;
}

// With the blocks large enough to be mapped on their own: a long chat's
// table of lines is one of them.
size_t HeapWithMappedBlocks() {
    const struct mallinfo2 info = mallinfo2();
    return info.uordblks + info.hblkhd;
}

// A day's chat: the contact and the user in turns of one to three messages,
// each from a few words to a few lines, a minute or two apart.
std::vector<HistoryMsgRecord> OrdinaryChat(int count) {
    const std::u16string words =
        u"Привет, как дела? Nothing much, just got back from work. Созвонимся вечером, "
        u"хорошо? Sure, after eight. Купи хлеба по дороге, пожалуйста. ";
    std::vector<HistoryMsgRecord> chat;
    uint64_t time = 134000000000000000ULL;
    bool fromContact = true;
    int left = 1;
    for (int i = 0; i < count; ++i) {
        if (left-- == 0) {
            fromContact = !fromContact;
            left = i % 3;
        }
        HistoryMsgRecord record;
        record.type = fromContact ? 2 : 3;
        record.sender = fromContact ? u"Алексей 0" : u"bench@velotak.demo";
        const size_t length = 8 + static_cast<size_t>(i * 37 % 150);
        const size_t from = static_cast<size_t>(i * 11) % words.size();
        for (size_t k = 0; k < length; ++k) {
            record.message += words[(from + k) % words.size()];
        }
        time += 600000000ULL * (1 + i % 2);
        record.time = time;
        chat.push_back(std::move(record));
    }
    return chat;
}

const char* Verdict(bool met) {
    return met ? "within the goal" : "OVER THE GOAL";
}

// The chat with the first contact on screen: its message opened the chat
// parked, and it is brought forward as a tap on its row would.
class ChatScreen {
public:
    ChatScreen() : m_window(benchnet::Sizes{1, 5, 1, 0}) {}

    bool Open() {
        if (!m_window.SignOn() || !m_window.Network().SendOvtpMessage(0, u"Привет")) {
            return false;
        }
        auto* page = static_cast<COpenDialogs*>(m_window.Window().GetOpenDialogs());
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (page->GetChats().empty() && std::chrono::steady_clock::now() < end) {
            m_window.Turn(Millis(20));
        }
        if (page->GetChats().empty()) {
            return false;
        }
        m_chat = page->GetChats().front();
        page->OpenDialog(m_chat->GetContact());
        m_window.TurnFor(Millis(1500));
        return m_chat->IsOnScreen();
    }

    CMessageDlg& Chat() { return *m_chat; }
    // The loop's turn that paints what changed.
    void Paint() { m_window.Window().RunTurn(); }
    double FullRepaint() {
        return bench::TimeBatch(1, [&] {
            m_window.Window().Invalidate(nullptr);
            m_window.Window().RunTurn();
        });
    }
    void Type(char16_t ch) { m_window.Window().DispatchKey(kKeyChar, ch); }

private:
    benchsupport::SignedOnWindow m_window;
    CMessageDlg* m_chat = nullptr;
};

ChatScreen* OpenChat(benchmark::State& state) {
    static ChatScreen screen;
    static const bool open = screen.Open();
    if (!open) {
        state.SkipWithError("the chat did not open on screen");
        return nullptr;
    }
    return &screen;
}

// A message of the given length from the contact: appended to the history
// view and painted, against one full repaint; the view is emptied between
// the pairs, outside the timing.
void RunLongMessage(benchmark::State& state, int characters, double goal) {
    ChatScreen* screen = OpenChat(state);
    if (screen == nullptr) {
        return;
    }
    HistoryMsgRecord record;
    record.type = 2;
    record.sender = u"Алексей 0";
    record.message = MakeText(characters);
    CHistoryWidget* history = screen->Chat().GetHistory();
    bench::PairedRatio pairs;
    std::vector<double> bytesPerCharacter;
    for (auto _ : state) {
        history->Clear();
        screen->Paint();
        const size_t before = HeapInUse();
        const double subject = bench::TimeBatch(1, [&] {
            screen->Chat().ShowMessage(&record);
            screen->Paint();
        });
        const double kept = static_cast<double>(HeapInUse()) - static_cast<double>(before);
        bytesPerCharacter.push_back(kept / characters - sizeof(char16_t));
        pairs.AddPair(subject, screen->FullRepaint());
        state.SetIterationTime(subject);
    }
    history->Clear();
    pairs.Report(state, "full_repaint");
    const double ratio = state.counters["ratio_to_full_repaint"];
    const double bytes = bench::Median(bytesPerCharacter);
    state.counters["goal_ratio"] = goal;
    state.counters["bytes_per_char"] = bytes;
    state.counters["goal_bytes_per_char"] = kBytesPerCharacterGoal;
    state.SetLabel(Verdict(ratio <= goal && bytes <= kBytesPerCharacterGoal));
}

void BM_Message128kToFrame(benchmark::State& state) {
    RunLongMessage(state, 128000, 50);
}
BENCHMARK(BM_Message128kToFrame)->UseManualTime()->Iterations(7)->Unit(benchmark::kMillisecond);

void BM_Message1MbToFrame(benchmark::State& state) {
    RunLongMessage(state, 1 << 20, 400);
}
BENCHMARK(BM_Message1MbToFrame)->UseManualTime()->Iterations(3)->Unit(benchmark::kMillisecond);

// The heap a chat's history view keeps for 1,000 ordinary messages, beside
// the heap of the same messages kept as records, and per byte of their text
// (two a character, as the program holds text). The chat keeps its newest
// messages only: also how many it kept, and the heap per byte of theirs.
void BM_ChatOf1000Messages(benchmark::State& state) {
    ChatScreen* screen = OpenChat(state);
    if (screen == nullptr) {
        return;
    }
    const std::vector<HistoryMsgRecord> chat = OrdinaryChat(kChatMessages);
    double textBytes = 0;
    for (const HistoryMsgRecord& record : chat) {
        textBytes += static_cast<double>(record.message.size() * sizeof(char16_t));
    }
    CHistoryWidget* history = screen->Chat().GetHistory();
    std::vector<double> viewBytes;
    std::vector<double> recordBytes;
    double keptTextBytes = 0;
    size_t keptMessages = 0;
    for (auto _ : state) {
        history->Clear();
        screen->Paint();
        size_t before = HeapWithMappedBlocks();
        const double seconds = bench::TimeBatch(1, [&] {
            for (const HistoryMsgRecord& record : chat) {
                HistoryMsgRecord shown = record;
                screen->Chat().ShowMessage(&shown);
            }
            screen->Paint();
        });
        viewBytes.push_back(static_cast<double>(HeapWithMappedBlocks()) -
                            static_cast<double>(before));
        keptMessages = history->GetShownCount();
        keptTextBytes = 0;
        for (size_t i = chat.size() - keptMessages; i < chat.size(); ++i) {
            keptTextBytes += static_cast<double>(chat[i].message.size() * sizeof(char16_t));
        }
        before = HeapWithMappedBlocks();
        {
            const std::vector<HistoryMsgRecord> kept = chat;
            recordBytes.push_back(static_cast<double>(HeapWithMappedBlocks()) -
                                  static_cast<double>(before));
            benchmark::DoNotOptimize(kept.data());
        }
        state.SetIterationTime(seconds);
    }
    history->Clear();
    const double view = bench::Median(viewBytes);
    const double records = bench::Median(recordBytes);
    state.counters["view_kib"] = view / 1024;
    state.counters["records_kib"] = records / 1024;
    state.counters["text_kib"] = textBytes / 1024;
    state.counters["bytes_per_text_byte"] = view / textBytes;
    // The chat keeps its newest messages only: what it kept, and what that
    // costs per byte of their text.
    state.counters["kept_messages"] = static_cast<double>(keptMessages);
    state.counters["bytes_per_kept_text_byte"] = view / keptTextBytes;
    state.counters["records_bytes_per_text_byte"] = records / textBytes;
    state.counters["ratio_to_records"] = view / records;
}
BENCHMARK(BM_ChatOf1000Messages)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Each message appended to an emptied history view and painted, in pairs;
// the ratio of the subject's time to the baseline's.
void RunSmileTags(benchmark::State& state, HistoryMsgRecord& subject, HistoryMsgRecord& baseline,
                  const std::string& baselineName, double goal) {
    ChatScreen* screen = OpenChat(state);
    if (screen == nullptr) {
        return;
    }
    CHistoryWidget* history = screen->Chat().GetHistory();
    const auto show = [&](HistoryMsgRecord& record) {
        history->Clear();
        screen->Paint();
        return bench::TimeBatch(1, [&] {
            screen->Chat().ShowMessage(&record);
            screen->Paint();
        });
    };
    bench::PairedRatio pairs;
    bool subjectFirst = true;
    for (auto _ : state) {
        double subjectSeconds = 0;
        double baselineSeconds = 0;
        if (subjectFirst) {
            subjectSeconds = show(subject);
            baselineSeconds = show(baseline);
        } else {
            baselineSeconds = show(baseline);
            subjectSeconds = show(subject);
        }
        subjectFirst = !subjectFirst;
        pairs.AddPair(subjectSeconds, baselineSeconds);
        state.SetIterationTime(subjectSeconds);
    }
    history->Clear();
    pairs.Report(state, baselineName);
    bench::LabelGoal(state, pairs.Ratio(), goal);
}

// 80,000 tags that are never closed beside 80,000 closed ones.
void BM_UnclosedSmileTagsToFrame(benchmark::State& state) {
    static HistoryMsgRecord unclosed = FromContact(Repeat(u"<SMILE>id=", kSmileTags));
    static HistoryMsgRecord closed = FromContact(Repeat(FormatSmileTag(426), kSmileTags));
    RunSmileTags(state, unclosed, closed, "closed_tags", kUnclosedTagsGoal);
}
BENCHMARK(BM_UnclosedSmileTagsToFrame)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

// Twice the unclosed tags beside 80,000 of them.
void BM_UnclosedSmileTagsGrowth(benchmark::State& state) {
    static HistoryMsgRecord twice = FromContact(Repeat(u"<SMILE>id=", 2 * kSmileTags));
    static HistoryMsgRecord once = FromContact(Repeat(u"<SMILE>id=", kSmileTags));
    RunSmileTags(state, twice, once, "half_the_tags", kTagGrowthGoal);
}
BENCHMARK(BM_UnclosedSmileTagsGrowth)
    ->UseManualTime()
    ->Iterations(21)
    ->Unit(benchmark::kMillisecond);

// One character typed at the end of the input box holding 10,000, with the
// frame that shows it, against one full repaint.
void BM_TypeAtEndOfLongInput(benchmark::State& state) {
    ChatScreen* screen = OpenChat(state);
    if (screen == nullptr) {
        return;
    }
    CRtfEdit* input = screen->Chat().GetInput();
    input->SetText(ZENTO_CString(MakeText(kInputCharacters)));
    screen->Paint();
    bench::PairedRatio pairs;
    for (auto _ : state) {
        const double subject = bench::TimeBatch(1, [&] {
            screen->Type(u'a');
            screen->Paint();
        });
        pairs.AddPair(subject, screen->FullRepaint());
        state.SetIterationTime(subject);
    }
    input->Clear();
    pairs.Report(state, "full_repaint");
    state.counters["goal_ratio"] = kTypingGoal;
    state.SetLabel(Verdict(state.counters["ratio_to_full_repaint"] <= kTypingGoal));
}
BENCHMARK(BM_TypeAtEndOfLongInput)->UseManualTime()->Iterations(41)->Unit(benchmark::kMillisecond);

}  // namespace
