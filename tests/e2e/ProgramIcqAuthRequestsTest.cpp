// A thousand strangers each ask for authorisation with a long reason: the
// real program against the fake OSCAR server. What the program keeps for
// them as a whole stays bounded (read from the kernel's account of the
// process, not timed), it answers taps while the requests come in, and the
// user answers every request, one box after another, to the last. And the
// program closed or killed with a "Да" queued and requests waiting: each
// question comes back at the next start.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <memory>
#include <set>
#include <string>

#include "tests/e2e/ProcessMemory.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using programrun::AllocatorCachesOff;
using programrun::kSignedInGreen;
using programrun::Memory;
using programrun::Point;
using programrun::Program;
using programrun::ReadMemory;
using programrun::Script;

constexpr int kFirstAsker = 500001;
constexpr int kAskers = 1000;
constexpr std::size_t kReasonBytes = 8000;

// Places and colours of the 240 x 320 screen, measured on the program's own
// pictures of the box.
constexpr Point kAccountButton{12, 12};
constexpr Point kYes{38, 275};
constexpr Point kNo{200, 275};
// The red of "Нет": a box is up and can be answered.
constexpr Point kNoMark{200, 270};
constexpr uint32_t kNoRed = 0xCF4840;

// Room for a sanitizer build on a busy machine.
constexpr int kSignInMs = 60000;
constexpr int kAnsweredMs = 60000;
// Every box answered, one tap each.
constexpr int kAllAnsweredMs = 600000;
// What a thousand requests may cost the program, all told: the waiting
// requests with their cut reasons, the few boxes up, the strangers'
// temporary contacts and the reasons the session keeps for a "Да" the
// server may not have read.
constexpr std::size_t kGrowthBound = 30u << 20;

std::string Uin(int number) {
    return std::to_string(kFirstAsker + number);
}

std::string Reason(int number) {
    const std::string words = "Добавь меня, я номер " + std::to_string(number) +
                              "! Please add me to your list, I ask kindly. ";
    std::string text;
    while (text.size() + words.size() <= kReasonBytes) {
        text += words;
    }
    return text;
}

class ProgramIcqAuthRequests : public programrun::ProgramIcqTest {
protected:
    void SetUp() override { StartServer(programrun::OneAccountListing({})); }

    bool Push(int from, int to) {
        for (int i = from; i < to; ++i) {
            if (!m_server->PushToClient(peer::AuthorizationRequest(Uin(i), Reason(i)))) {
                return false;
            }
        }
        return true;
    }

    // The requesters the program answered so far, in order, read from the
    // replies (0x13,0x1A: the UIN's length, the UIN, the accept flag, ...).
    std::vector<std::string> Answered() const {
        std::vector<std::string> uins;
        for (const peer::RecordedSnac& s : m_server->SnacsOf(0x0013, 0x001A)) {
            const std::size_t length = s.data.empty() ? 0 : s.data[0];
            if (s.data.size() < length + 2) {
                uins.emplace_back("(short reply)");
                continue;
            }
            uins.emplace_back(s.data.begin() + 1, s.data.begin() + 1 + length);
            EXPECT_EQ(s.data[1 + length], 1) << "not accepted: " << uins.back();
        }
        return uins;
    }

    bool WaitForAnswers(std::size_t count, int limitMs) const {
        return m_server->WaitUntil(
            [&] { return m_server->SnacsOf(0x0013, 0x001A).size() >= count; },
            std::chrono::milliseconds(limitMs));
    }
};

// Some 30 s under the address sanitizer: besides the sign-in and a
// thousand requests read, the script answers each of the thousand boxes
// with a tap of its own, each box made and painted as it comes up.
TEST_F(ProgramIcqAuthRequests, AThousandRequestsCostABoundedAmountAndEachIsAnswered) {
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    const fs::path signedIn = script.Dump("signed-in");
    // A tap answered while the requests come: the first box's "Да", then
    // the next box's.
    script.WaitForColour(kNoMark, kNoRed, kAnsweredMs).Tap(kYes);
    script.WaitForColour(kNoMark, kNoRed, kAnsweredMs).Tap(kYes);
    // Every other box but one refused, the last answered: each tap finds a
    // box, and none is left after the last.
    for (int i = 0; i < kAskers - 3; ++i) {
        script.WaitForColour(kNoMark, kNoRed, kAnsweredMs).Tap(kNo);
    }
    script.WaitForColour(kNoMark, kNoRed, kAnsweredMs).Tap(kYes);
    script.WaitForColour(kAccountButton, kSignedInGreen, kAnsweredMs);
    const fs::path done = script.Dump("done");
    script.Wait(600000);
    Program program = Start(script.Finish("requests.txt"), AllocatorCachesOff());
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    const programrun::MemoryGrowth growth(program.Pid());

    // Half the requests, the first box answered meanwhile, the other half.
    ASSERT_TRUE(Push(0, kAskers / 2));
    ASSERT_TRUE(WaitForAnswers(1, kAnsweredMs)) << "the first box was not answered";
    ASSERT_TRUE(Push(kAskers / 2, kAskers));
    ASSERT_TRUE(program.WaitForLine("dumped " + done.string(), kAllAnsweredMs))
        << "not every request came up for its answer, or one stayed";
    ASSERT_TRUE(WaitForAnswers(3, kAnsweredMs));

    const Memory after = ReadMemory(program.Pid());
    const std::size_t grownKib = growth.GrownKib(after.peakKib);
    const std::size_t boundKib = kGrowthBound / 1024;
    const std::vector<std::string> answered = Answered();
    std::cout << kAskers << " requests of " << kReasonBytes << " bytes, all answered: resident "
              << growth.Before().residentKib << " KiB before, " << after.residentKib
              << " KiB after, " << growth.Told(after.peakKib, boundKib) << "\n";
    RecordProperty("grown_kib", static_cast<int>(grownKib));
    // Three requesters said yes to, each once, each one of those who asked.
    ASSERT_EQ(answered.size(), 3u);
    EXPECT_EQ(std::set<std::string>(answered.begin(), answered.end()).size(), 3u);
    for (const std::string& uin : answered) {
        const int number = std::atoi(uin.c_str()) - kFirstAsker;
        EXPECT_TRUE(number >= 0 && number < kAskers) << uin;
    }
#ifndef VELOTAK_THREAD_SANITIZER
    // The thread checker's shadow memory grows with the work it watched.
    EXPECT_LE(grownKib, boundKib) << "the requests' peak grew past its bound";
#endif
    program.Signal(SIGKILL);
    program.Wait(10000);
}

enum class Ending { Close, Kill };

// A list item (0x13,0x08) naming one of the requesters: his add after "Да".
bool IsRequestersAdd(const peer::RecordedSnac& r) {
    const std::string prefix = std::to_string(kFirstAsker / 1000);
    return r.family == 0x0013 && r.subtype == 0x0008 &&
           std::search(r.data.begin(), r.data.end(), prefix.begin(), prefix.end()) != r.data.end();
}

class ProgramIcqAuthRequestsAtTheEnd : public ProgramIcqAuthRequests,
                                       public ::testing::WithParamInterface<Ending> {
protected:
    // The requesters of the stored requests, oldest first, and those of the
    // stored "Да" answers the server may not have.
    std::vector<std::string> StoredRequesters() {
        return Ascii(Database().Texts("SELECT uid FROM TbAuthRequests ORDER BY id"));
    }
    std::vector<std::string> StoredGrants() {
        return Ascii(Database().Texts("SELECT uid FROM TbWaiting WHERE kind = 3 ORDER BY id"));
    }
    static std::vector<std::string> Ascii(const std::vector<std::u16string>& texts) {
        std::vector<std::string> ascii;
        for (const std::u16string& text : texts) {
            ascii.emplace_back(text.begin(), text.end());
        }
        return ascii;
    }
};

// Four strangers ask at once: three boxes up, one request waiting. The user
// says "Да" on the top box, whose requester's add the server takes and then
// stops answering (the link stalls), and "Да" on the next, which waits
// behind it in the session's queue; another stays up. The program is
// closed, or killed once what it keeps is in its file. At the next start,
// signed on, the first requester is listed, so his "Да" is done and not
// asked again; each of the other three questions comes up once and is
// answered. Every requester is granted once.
TEST_P(ProgramIcqAuthRequestsAtTheEnd, EachQuestionComesBackAtTheNextStart) {
    constexpr int kAsked = 4;
    Script first(m_folder);
    first.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    const fs::path signedIn = first.Dump("signed-in");
    first.WaitForColour(kNoMark, kNoRed, kAnsweredMs).Tap(kYes);
    first.WaitForColour(kNoMark, kNoRed, kAnsweredMs).Tap(kYes);
    first.WaitForColour(kNoMark, kNoRed, kAnsweredMs);
    const fs::path leftUp = first.Dump("left-up");
    first.Wait(600000);
    Program program = Start(first.Finish("first.txt"));
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    m_server->UpdateScenario([](peer::Scenario& s) { s.stallWhen = &IsRequestersAdd; });
    ASSERT_TRUE(Push(0, kAsked));
    const auto pushed = std::chrono::steady_clock::now();
    ASSERT_TRUE(program.WaitForLine("dumped " + leftUp.string(), kAnsweredMs));
    // The top box's requester was answered and his add read; the link
    // stalls there, the second's "Да" behind it.
    uint64_t stalled = 0;
    ASSERT_TRUE(m_server->WaitUntil(
        [&] {
            for (const peer::RecordedSnac& r : m_server->SnacsOf(0x0013, 0x0008)) {
                stalled = IsRequestersAdd(r) ? r.connection : stalled;
            }
            return stalled != 0;
        },
        std::chrono::milliseconds(kAnsweredMs)));
    // Which box was on top when the user tapped depends on how many had come
    // up by then; the one answered first is not the queued one.
    const std::vector<std::string> tapped = Answered();
    ASSERT_EQ(tapped.size(), 1u);
    auto queuedGrantStored = [&tapped](const std::vector<std::string>& grants) {
        return std::any_of(grants.begin(), grants.end(),
                           [&tapped](const std::string& uin) { return uin != tapped[0]; });
    };

    std::vector<std::string> asked;
    for (int i = 0; i < kAsked; ++i) {
        asked.push_back(Uin(i));
    }
    if (GetParam() == Ending::Kill) {
        // Killed once the program's file holds every request and the
        // waiting "Да": what it had written by then.
        ASSERT_TRUE(m_server->WaitUntil(
            [&] {
                const std::vector<std::string> grants = StoredGrants();
                return StoredRequesters() == asked && queuedGrantStored(grants);
            },
            std::chrono::milliseconds(kAnsweredMs)));
        const auto stored = std::chrono::steady_clock::now() - pushed;
        std::cout << "all " << kAsked << " requests in the file "
                  << std::chrono::duration_cast<std::chrono::milliseconds>(stored).count()
                  << " ms after they were sent\n";
        program.Signal(SIGKILL);
        program.Wait(10000);
    } else {
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60000), 0);
    }
    EXPECT_EQ(StoredRequesters(), asked);
    const std::vector<std::string> grants = StoredGrants();
    EXPECT_TRUE(queuedGrantStored(grants)) << "the queued \"Да\" must stay stored";
    ASSERT_TRUE(m_server->Drop(stalled));
    ASSERT_TRUE(m_server->WaitForClosed(stalled, std::chrono::seconds(5)));
    m_server->UpdateScenario([](peer::Scenario& s) { s.stallWhen = nullptr; });
    const std::size_t answeredBefore = Answered().size();

    Script second(m_folder);
    for (int i = 0; i < kAsked - 1; ++i) {
        second.WaitForColour(kNoMark, kNoRed, kAnsweredMs).Tap(kYes);
    }
    // No box left over the screen.
    second.WaitForColour(kAccountButton, kSignedInGreen, kAnsweredMs);
    const fs::path done = second.Dump("done");
    second.Wait(600000);
    Program again = Start(second.Finish("second.txt"));
    ASSERT_TRUE(again.WaitForLine("dumped " + done.string(), kSignInMs + kAsked * kAnsweredMs))
        << "not every question came back for its answer, or one came twice";
    ASSERT_TRUE(WaitForAnswers(answeredBefore + kAsked - 1, kAnsweredMs));
    std::vector<std::string> answered = Answered();
    std::vector<std::string> answeredAgain(
        answered.begin() + static_cast<std::ptrdiff_t>(answeredBefore), answered.end());
    std::sort(answeredAgain.begin(), answeredAgain.end());
    std::vector<std::string> notTapped = asked;
    std::erase(notTapped, tapped[0]);
    EXPECT_EQ(answeredAgain, notTapped) << "the first requester, listed, was asked again";
    std::sort(answered.begin(), answered.end());
    EXPECT_EQ(answered, asked) << "each requester granted once";
    // Each requester listed, and nothing left waiting for the user or the
    // server once every answer is carried out.
    ASSERT_TRUE(m_server->WaitUntil(
        [&] {
            const auto list = m_server->ListOf("111111");
            return list && std::all_of(asked.begin(), asked.end(), [&](const std::string& uin) {
                       return std::any_of(list->buddies.begin(), list->buddies.end(),
                                          [&](const peer::Buddy& b) { return b.uin == uin; });
                   });
        },
        std::chrono::milliseconds(kAnsweredMs)));
    ASSERT_TRUE(
        m_server->WaitUntil([&] { return StoredGrants().empty() && StoredRequesters().empty(); },
                            std::chrono::milliseconds(kAnsweredMs)));
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(60000), 0);
    EXPECT_EQ(StoredRequesters(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(, ProgramIcqAuthRequestsAtTheEnd,
                         ::testing::Values(Ending::Close, Ending::Kill), [](const auto& info) {
                             return info.param == Ending::Close ? "Close" : "Kill";
                         });

}  // namespace
