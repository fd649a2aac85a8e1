// A long run through the fake OVTP server: chat messages both ways while the
// senders keep changing presence. Every message must arrive exactly once and
// in order per sender, and the process must not grow with the number of
// messages once it has settled.
//
// 10,000 messages each way; VELOTAK_SOAK_MESSAGES sets another count.
//
// The allocators keep freed blocks for reuse and count them as in use: under
// AddressSanitizer a quarantine of up to 256 MB, in glibc a per-thread cache
// of up to seven blocks of every small size, which fills over the first
// thousands of messages as rarer sizes come by. Either makes the heap look as
// if it grew with the messages. The test therefore runs itself again in a
// child process with those caches off, where the heap and resident memory
// mean what they say; the child still checks every access. The heap is then
// compared between the middle and the end of the run, so that what is built
// once (containers reaching their working size) is not counted.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/CObjectWaiter.h"
#include "imcore/ChatMessage.h"
#include "ovtp/CVelotakConnectionThread.h"
#include "ovtp/CVelotakContact.h"
#include "platform/Config.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/support/OvtpLoopbackSession.h"
#include "tests/support/HeapBytes.h"
#include "tests/support/Sanitizers.h"

#if defined(VELOTAK_THREAD_SANITIZER)
// The thread checker's shadow memory grows with the work it has watched, so
// resident memory says nothing about the program there.
#define VELOTAK_SOAK_NO_MEMORY_CHECK 1
#endif

#ifdef VELOTAK_ADDRESS_SANITIZER
// The sanitizer runtime's own entry point (its headers are not always
// installed beside the compiler).
extern "C" void __sanitizer_purge_allocator();
#endif

namespace {

using namespace std::chrono_literals;
namespace ov = peers::ovtp;
using Clock = std::chrono::steady_clock;

const std::array<std::u16string, 2> kPeers = {u"ivan@example.ru", u"anna@example.ru"};
constexpr size_t kWindow = 200;  // messages in flight each way at most

size_t MessageCount() {
    const std::string set = platform::GetConfig("SOAK_MESSAGES", "");
    if (!set.empty()) {
        const long n = std::strtol(set.c_str(), nullptr, 10);
        if (n >= 100)
            return static_cast<size_t>(n);
    }
    return 10'000;
}

#ifndef VELOTAK_SOAK_NO_MEMORY_CHECK
// The allocator settings that make the heap count only what the program holds.
#ifdef VELOTAK_ADDRESS_SANITIZER
constexpr const char* kCacheVariable = "ASAN_OPTIONS";
constexpr const char* kCachesOff = "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
#else
constexpr const char* kCacheVariable = "GLIBC_TUNABLES";
constexpr const char* kCachesOff = "glibc.malloc.tcache_count=0";
#endif

bool AllocatorCachesOff() {
    const char* options = std::getenv(kCacheVariable);
    return options != nullptr && std::strstr(options, kCachesOff) != nullptr;
}

// Runs this one test in a child process with the allocator's caches off; its
// exit status, 0 when it passed.
int RunChildWithoutCaches() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string filter =
        std::string("--gtest_filter=") + info->test_suite_name() + "." + info->name();
    const std::string prefix = std::string(kCacheVariable) + "=";
    const char* old = std::getenv(kCacheVariable);
    const std::string options =
        prefix + (old != nullptr ? std::string(old) + ":" : "") + kCachesOff;
    // Everything the child needs is built before the fork.
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::strncmp(*e, prefix.c_str(), prefix.size()) != 0)
            env.emplace_back(*e);
    }
    env.push_back(options);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::string self = "/proc/self/exe";
    std::string filterArg = filter;
    char* argv[] = {self.data(), filterArg.data(), nullptr};
    const pid_t pid = fork();
    if (pid == 0) {
        execve("/proc/self/exe", argv, envp.data());
        _exit(127);
    }
    if (pid < 0)
        return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid)
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

// Resident bytes from /proc/self/statm. Freed memory is handed back first:
// the sanitizer's quarantine would otherwise hold every freed block for a
// while and make the run look as if it grew with the number of messages.
size_t ResidentBytes() {
#ifdef VELOTAK_ADDRESS_SANITIZER
    __sanitizer_purge_allocator();
#else
    malloc_trim(0);
#endif
    std::FILE* f = std::fopen("/proc/self/statm", "r");
    if (f == nullptr)
        return 0;
    unsigned long size = 0, resident = 0;
    const int got = std::fscanf(f, "%lu %lu", &size, &resident);
    std::fclose(f);
    return got == 2 ? resident * static_cast<size_t>(sysconf(_SC_PAGESIZE)) : 0;
}

using testsupport::HeapBytes;

// "<peer index>:<number>", numbers from 0 per peer.
std::u16string Text(size_t peer, size_t number) {
    std::string s = std::to_string(peer) + ":" + std::to_string(number);
    return std::u16string(s.begin(), s.end());
}

bool ParseText(const std::u16string& text, size_t& peer, size_t& number) {
    const std::string s(text.begin(), text.end());
    return std::sscanf(s.c_str(), "%zu:%zu", &peer, &number) == 2 && peer < kPeers.size();
}

// Per-sender order: the next number each sender must send, and the faults.
struct OrderCheck {
    std::array<size_t, 2> next{};
    std::vector<std::string> faults;
    size_t total = 0;

    void Take(const std::u16string& text, size_t sender) {
        size_t peer = 0, number = 0;
        if (!ParseText(text, peer, number) || peer != sender) {
            faults.push_back("unexpected text from sender " + std::to_string(sender));
            return;
        }
        if (number != next[peer]) {
            faults.push_back("sender " + std::to_string(peer) + ": got " + std::to_string(number) +
                             ", expected " + std::to_string(next[peer]));
        }
        next[peer] = number + 1;
        ++total;
    }
};

class OvtpSoak : public ::testing::Test {
protected:
    void Start() {
        ov::Scenario scenario;
        scenario.acceptAnyLogin = true;
        scenario.contactList = ov::SampleContactList();
        // What the client sends, checked on the server thread as it comes.
        scenario.onPacket = [this](ov::Connection&, const ov::ClientPacket& p) {
            if (p.header.code != ov::code::kChatMessage)
                return;
            auto chat = ov::DecodeChatMessage(p.body);
            std::lock_guard lock(outMutex);
            if (!chat) {
                outgoing.faults.push_back("undecodable chat message");
                return;
            }
            for (size_t i = 0; i < kPeers.size(); ++i) {
                if (chat->recipient == kPeers[i]) {
                    outgoing.Take(chat->text, i);
                    outgoingCount = outgoing.total;
                    return;
                }
            }
            outgoing.faults.push_back("chat message to an unknown peer");
        };
        server = std::make_unique<ov::FakeOvtpServer>(scenario);
        ASSERT_TRUE(server->Start());
        testsupport::PointRedirectAt(*server);

        session = testsupport::MakeLoopbackSession(waiter, testsupport::LoopbackTimings(5000));
        session->Connect(nullptr);
        connection = server->WaitForLogin("me@example.ru", 10s);
        ASSERT_NE(connection, nullptr);
        ASSERT_TRUE(
            WaitUntil([&] { return session->GetConnectionStage() == ImStageListReceived; }, 10s));
    }

    void TearDown() override {
        session.reset();
        if (server) {
            server->Stop();
        }
        testsupport::ClearRedirect();
    }

    // Waits until count messages have passed each way, then drops the
    // server's records, so that nothing in flight is measured.
    bool WaitForAll(size_t count) {
        const bool done = WaitUntil(
            [&] {
                TakeIncoming();
                return incoming.total == count && outgoingCount == count;
            },
            20s);
        ClearServerRecords();
        return done;
    }

    static bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
        const auto end = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() > end)
                return false;
            std::this_thread::sleep_for(1ms);
        }
        return true;
    }

    // Takes what the session has received and checks it against its sender.
    void TakeIncoming() {
        while (auto m = session->PopIncomingMessage()) {
            size_t sender = kPeers.size();
            for (size_t i = 0; i < kPeers.size(); ++i) {
                if (m->peer != nullptr && m->peer->uid == kPeers[i])
                    sender = i;
            }
            if (sender == kPeers.size()) {
                incoming.faults.push_back("message from an unknown peer");
                continue;
            }
            incoming.Take(m->text, sender);
        }
    }

    // Keeps the server's records from growing with the run; a violation is
    // saved before it is cleared.
    void ClearServerRecords() {
        for (auto& v : server->Violations()) violations.push_back(std::move(v));
        server->ClearRecords();
    }

    CObjectWaiter waiter;
    std::unique_ptr<ov::FakeOvtpServer> server;
    std::unique_ptr<CVelotakConnectionThread> session;
    std::shared_ptr<ov::Connection> connection;
    OrderCheck incoming;
    std::mutex outMutex;
    OrderCheck outgoing;  // under outMutex
    std::atomic<size_t> outgoingCount{0};
    std::vector<std::string> violations;
};

TEST_F(OvtpSoak, MessagesBothWaysArriveOnceInOrderAndMemoryStaysFlat) {
#ifndef VELOTAK_SOAK_NO_MEMORY_CHECK
    if (!AllocatorCachesOff()) {
        EXPECT_EQ(RunChildWithoutCaches(), 0) << "the run without allocator caches failed";
        return;
    }
#endif
    Start();
    if (HasFatalFailure())
        return;
    const size_t total = MessageCount();
    const size_t settled = total / 10;
    const size_t middle = total / 2;
    size_t residentSettled = 0, heapMiddle = 0;
    std::array<uint32_t, 2> presence = {1, 1};
    const auto started = Clock::now();

    for (size_t i = 0; i < total; ++i) {
        const size_t peer = i % kPeers.size();
        const size_t number = i / kPeers.size();
        ov::IncomingMessage in =
            ov::PlainMessage(static_cast<uint32_t>(i + 1), kPeers[peer], Text(peer, number));
        ASSERT_TRUE(connection->Send(ov::code::kIncomingMessage, ov::BuildIncomingMessage(in)));

        ChatMessage out;
        out.to = kPeers[peer];
        out.text = Text(peer, number);
        session->SendMessage(&out, nullptr);

        if (i % 25 == 0) {
            presence[peer] = presence[peer] == 1 ? 2 : 1;
            ov::StatusChange change;
            change.status = presence[peer];
            change.uri = "status_" + std::to_string(presence[peer]);
            change.address = kPeers[peer];
            ASSERT_TRUE(connection->Send(ov::code::kStatusChange, ov::BuildStatusChange(change)));
        }

        // Both ways stay within a window, so that memory reflects the steady
        // state and not a backlog.
        TakeIncoming();
        if (i + 1 >= kWindow) {
            const size_t behind = i + 1 - kWindow;
            ASSERT_TRUE(WaitUntil(
                [&] {
                    TakeIncoming();
                    return incoming.total >= behind && outgoingCount >= behind;
                },
                20s))
                << "at " << i << ": in " << incoming.total << ", out " << outgoingCount;
        }
        if (i % 100 == 99)
            ClearServerRecords();

        if (i + 1 == settled) {
            ASSERT_TRUE(WaitForAll(settled));
            residentSettled = ResidentBytes();
        }
        if (i + 1 == middle) {
            ASSERT_TRUE(WaitForAll(middle));
            heapMiddle = HeapBytes();
        }
    }
    ASSERT_TRUE(WaitUntil(
        [&] {
            TakeIncoming();
            return incoming.total >= total && outgoingCount >= total;
        },
        30s))
        << "in " << incoming.total << ", out " << outgoingCount;
    std::this_thread::sleep_for(100ms);  // anything delivered twice would come now
    TakeIncoming();
    ClearServerRecords();
    const size_t residentEnd = ResidentBytes();
    const size_t heapEnd = HeapBytes();
    const double seconds = std::chrono::duration<double>(Clock::now() - started).count();

    EXPECT_EQ(incoming.total, total);
    EXPECT_EQ(incoming.next[0] + incoming.next[1], total);
    for (const auto& f : incoming.faults) ADD_FAILURE() << "incoming: " << f;
    {
        std::lock_guard lock(outMutex);
        EXPECT_EQ(outgoing.total, total);
        for (const auto& f : outgoing.faults) ADD_FAILURE() << "outgoing: " << f;
    }
    for (const auto& v : violations) ADD_FAILURE() << v;
    EXPECT_EQ(server->ConnectionCount(), 1u);

    // The last presence sent is the one shown.
    for (size_t p = 0; p < kPeers.size(); ++p) {
        CCntList* list = session->GetContactList();
        ASSERT_NE(list, nullptr);
        ZENTO_CAutoCriticalSection guard(&list->lock);
        auto* contact = list->FindContact(kPeers[p]);
        ASSERT_NE(contact, nullptr);
        EXPECT_EQ(contact->statusId, presence[p] == 1 ? ImStatusOnline : ImStatusAway);
    }

    RecordProperty("messages_each_way", static_cast<int>(total));
    RecordProperty("seconds", static_cast<int>(seconds));
    std::printf("soak: %zu each way in %.1f s; resident %zu -> %zu KiB, heap %zu -> %zu KiB\n",
                total, seconds, residentSettled / 1024, residentEnd / 1024, heapMiddle / 1024,
                heapEnd / 1024);
#ifdef VELOTAK_SOAK_NO_MEMORY_CHECK
    return;
#endif
    ASSERT_GT(residentSettled, 0u);
    EXPECT_LE(residentEnd, residentSettled + residentSettled / 10)
        << "resident memory grew by more than 10 %";
    // The heap may wobble by what is in flight, not by what has passed.
    const size_t passed = total - middle;
    const size_t heapGrowth = heapEnd > heapMiddle ? heapEnd - heapMiddle : 0;
    EXPECT_LT(heapGrowth / passed, 16u)
        << "heap grew by " << heapGrowth << " bytes over " << passed << " messages each way";
}

}  // namespace
