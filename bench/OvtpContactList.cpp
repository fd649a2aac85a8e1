// Merging a 5,000-contact list body into the model, beside a memcpy of the
// same bytes, timed in interleaved pairs: the ratio (median over the pairs)
// is what to watch.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "bench/Paired.h"
#include "foundation/CObjectWaiter.h"
#include "foundation/ZENTO_CReaderWriter.h"
#include "imcore/CImProtocol.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakSessionOps.h"

namespace {

// Builds one synthetic contact-list body in memory and feeds it to HandleContactList on a session
// whose other operations do nothing. One benchmark merges it into a new session each iteration,
// another into a session already filled by an untimed merge. Both set the merge time against a
// copy of the same bytes through PairedRatio, while a third measures the copy alone.
constexpr int kContacts = 5000;

class ListOnlySession : public CImProtocol {
public:
    // The last callback takes its message by value and does nothing, so whatever ops hands to it
    // is destroyed there.
    ListOnlySession()
        : ops(
              *this, [] { return 1; }, counter,
              [](std::unique_ptr<CVelotakConnectionThread::COvtpMessage>) {}) {}
    // Frees the inherited contact list after each run; the pointer is cleared because the base
    // destructor runs next and would otherwise see a dangling one.
    ~ListOnlySession() override {
        delete contactList;
        contactList = nullptr;
    }
    int Connect(const char16_t*) override { return 0; }
    int SendMessage(ChatMessage*, const AnswerTarget*) override { return 0; }
    void AddContact(std::u16string, std::u16string, int, std::u16string,
                    const AnswerTarget*) override {}
    void SearchContacts(SearchQuery, const AnswerTarget*) override {}
    void DeleteContact(std::u16string, const AnswerTarget*) override {}

    // Must stay declared before ops: members are initialised in declaration order, and ops
    // receives the counter in its constructor.
    std::atomic<uint32_t> counter{0};
    CVelotakSessionOps ops;
};

void Lps(ZENTO_CReaderWriter& out, const std::string& bytes) {
    out.WriteLps(bytes.data(), static_cast<int>(bytes.size()));
}
// The length goes out in bytes, two per UTF-16 unit, so the five letters of "Занят" are written
// with length 10.
void LpsW(ZENTO_CReaderWriter& out, const std::u16string& text) {
    out.WriteLps(text.data(), static_cast<int>(text.size() * 2));
}

std::vector<unsigned char> ListBody() {
    ZENTO_CReaderWriter out;
    out.WriteUInt32(0);
    // Has to equal the number of passes of the group loop below.
    out.WriteUInt32(10);
    Lps(out, "us");
    // The letters follow the order of the writes in the contact loop, u for a WriteUInt32 and s
    // for a length-prefixed string; a field added or moved there needs the same change here. "us"
    // does this for the group loop.
    Lps(out, "uussuussssusuuusss");
    for (int g = 0; g < 10; ++g) {
        out.WriteUInt32(0);
        // A single digit is appended, which works only while there are at most ten groups.
        LpsW(out, u"Группа " + std::u16string(1, static_cast<char16_t>(u'0' + g)));
    }
    for (int i = 0; i < kContacts; ++i) {
        const std::string n = std::to_string(i);
        // True for 0, 97, 194 and so on up to 4947, so 52 of the 5,000 contacts carry the flag.
        out.WriteUInt32(i % 97 == 0 ? 0x100000u : 0u);
        // Runs from 0 to 11, beyond the ten groups written above.
        out.WriteUInt32(static_cast<uint32_t>(i % 12));
        Lps(out, "user" + n + "@example.ru");
        LpsW(out, u"Контакт " + std::u16string(n.begin(), n.end()));
        out.WriteUInt32(i % 50 == 0 ? 1u : 0u);
        out.WriteUInt32(static_cast<uint32_t>(i % 4));
        Lps(out, "+7900" + n);
        Lps(out, "");
        LpsW(out, u"");
        LpsW(out, u"На работе");
        out.WriteUInt32(0);
        Lps(out, "");
        out.WriteUInt32(0);
        out.WriteUInt32(0);
        out.WriteUInt32(0);
        LpsW(out, u"Занят");
        LpsW(out, u"");
        LpsW(out, u"");
    }
    const unsigned char* p = out.PointerAt(0);
    // The bytes are copied out while the writer still exists, so the result does not depend on its
    // buffer.
    return std::vector<unsigned char>(p, p + out.GetBufferSize());
}

// An odd count gives the median a true middle: index 10 of 21 sorted ratios.
constexpr int kPairs = 21;
// The most a merge of the whole list may cost, in copies of its body.
constexpr double kMergeGoal = 50.0;

// Copies the body, as the dispatcher does before reading.
class BodyCopy {
public:
    // Holds the body by reference, so the vector must outlive this object; the target is allocated
    // here to keep allocation out of the timed copy.
    explicit BodyCopy(const std::vector<unsigned char>& body) : m_body(body), m_to(body.size()) {}
    void operator()() {
        std::memcpy(m_to.data(), m_body.data(), m_body.size());
        // Makes the compiler treat the copied bytes as read, so the memcpy is not dropped.
        benchmark::ClobberMemory();
    }

private:
    const std::vector<unsigned char>& m_body;
    std::vector<unsigned char> m_to;
};

// The list into an empty model: every group and contact is made. The
// session is made and torn down outside the timing.
void BM_ContactListFirstMerge(benchmark::State& state) {
    const std::vector<unsigned char> body = ListBody();
    BodyCopy copy(body);
    CObjectWaiter waiter;
    bench::PairedRatio pairs;
    for (auto _ : state) {
        auto session = std::make_unique<ListOnlySession>();
        session->waiter = &waiter;
        // A batch of one call, so the batch time is already the seconds per call that AddPair
        // expects.
        const double copySeconds = bench::TimeBatch(1, copy);
        const double mergeSeconds = bench::TimeBatch(1, [&] {
            benchmark::DoNotOptimize(
                session->ops.HandleContactList(body.data(), static_cast<int>(body.size())));
        });
        pairs.AddPair(mergeSeconds, copySeconds);
        state.SetIterationTime(mergeSeconds);
        session.reset();
    }
    pairs.Report(state, "memcpy");
    bench::LabelGoal(state, pairs.Ratio(), kMergeGoal);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// The same list again (a reconnection): every object is updated in place.
void BM_ContactListRemerge(benchmark::State& state) {
    const std::vector<unsigned char> body = ListBody();
    CObjectWaiter waiter;
    ListOnlySession session;
    session.waiter = &waiter;
    // Fills the model before timing starts, so that the first measured merge already meets
    // existing objects.
    session.ops.HandleContactList(body.data(), static_cast<int>(body.size()));
    const double ratio = bench::RunPairs(
        state, "memcpy", 1,
        [&] {
            benchmark::DoNotOptimize(
                session.ops.HandleContactList(body.data(), static_cast<int>(body.size())));
        },
        BodyCopy(body));
    bench::LabelGoal(state, ratio, kMergeGoal);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

// Baseline: copying the same body bytes, as the dispatcher does before reading.
void BM_MemcpyContactListBody(benchmark::State& state) {
    const std::vector<unsigned char> body = ListBody();
    std::vector<unsigned char> target(body.size());
    for (auto _ : state) {
        std::memcpy(target.data(), body.data(), body.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * body.size()));
}

}  // namespace

BENCHMARK(BM_MemcpyContactListBody);
// Manual time makes the reported figure the merge alone, leaving out the copy and the session's
// setup and teardown inside the loop.
BENCHMARK(BM_ContactListFirstMerge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kPairs);
BENCHMARK(BM_ContactListRemerge)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime()
    ->Iterations(kPairs);
