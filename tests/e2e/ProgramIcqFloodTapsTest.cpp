// The user's taps while a contact floods the user with short texts: the
// real program against the fake OSCAR server, Катя writing as fast as the
// socket takes, and at 100 texts a second, with each commit slowed (slow
// flash: 30 ms, and a handheld's card at 150 and 300 ms, where one step of
// the store outlasts many turns of the screens). The session's event is set
// at every look of the loop all the while, and every screen the user goes
// to must still come within the goal: the "Диалоги" tab (a page slide),
// Катя's chat from its row there, the line of a message the user typed
// there and sent cleared, her chat's menu, its "Дополнительно" submenu (a
// screen slide) and, from that, the phone editor. Each tap is made while
// the one before it is on screen and must act on the screen shown: a slide
// frozen by the flood would leave the tap to the screen it was leaving, or
// drop it.
//
// The server also kept texts of Катя's while the account was off line,
// handed over at the sign-on and deleted on the server once the program
// asks. The run ends with a close, or with a kill while the flood goes on:
// either way the file holds every one of those texts the server no longer
// keeps, and the user's message that reached the server.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/IcqPhoneEditor.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarServerBodies.h"
#include "tests/support/Sanitizers.h"

namespace {

namespace fs = std::filesystem;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::kSignedInGreen;
using programrun::Point;
using programrun::Program;
using programrun::Script;
namespace phoneeditor = programrun::phoneeditor;

constexpr char kKatyaUin[] = "222222";

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kUnreadBadge{165, 275};  // on the "Диалоги" tab: Катя's texts came
constexpr uint32_t kBadgeRed = 0xE43834;
constexpr Point kDialogsTab{180, 280};
// Where the contacts page has the account's green button, the "Диалоги"
// page has the first row's picture.
constexpr Point kFirstRowPicture{16, 14};
constexpr uint32_t kRowPictureGrey = 0xD3DCE5;
constexpr Point kFirstRow{120, 25};  // Катя's chat, the one row of the page
constexpr Point kChatKey{10, 210};   // the chat's keyboard is up
constexpr uint32_t kKeyBlue = 0x1B5197;
// The user's message in the chat's input line: its first letter, then a
// later one, which goes white as the line is cleared on "Отправить".
constexpr char kTyped[] = "ЖЖЖЖЖЖ";
constexpr char16_t kTypedWide[] = u"ЖЖЖЖЖЖ";
constexpr Point kTypedFirst{7, 168};
constexpr Point kTypedLater{43, 168};
constexpr uint32_t kTypedInk = 0x000000;
constexpr uint32_t kLineWhite = 0xFFFFFF;
constexpr Point kSend{55, 308};  // the chat's "Отправить"

constexpr int kSignInMs = 60000;
// Long enough for a picture that comes late to say by how much.
constexpr int kShownLimitMs = 20000;
// The goal: each screen the user taps for. A sanitizer build runs the
// program several times slower: on cores of its own its slowest screen came
// in 0.4-0.8 s, but with three tests under the thread checker to each core
// the editor took 2.1 s. It gets three times that; a loop that the flood
// freezes shows nothing while the flood lasts, far past it. A sent
// message's line is cleared within a second (the same 6 s there): the
// message leaves once its record is stored, which the screens do not wait
// for.
#if defined(VELOTAK_ADDRESS_SANITIZER) || defined(VELOTAK_THREAD_SANITIZER)
constexpr long long kGoalMs = 6000;
constexpr long long kClearedGoalMs = 6000;
#else
constexpr long long kGoalMs = 500;
constexpr long long kClearedGoalMs = 1000;
#endif

// How a run ends: the user's close, or a kill.
enum class End { Close, Kill };

struct Flood {
    const char* name;
    int perSecond;  // 0: as fast as the socket takes
    const char* commitMs;
    End end = End::Close;
};

const Flood kFloods[] = {
    {"as_fast_as_the_socket_takes", 0, "0"},
    {"a_hundred_a_second_slow_commits", 100, "30"},
    {"a_hundred_a_second_150ms_commits", 100, "150"},
    {"as_fast_as_the_socket_takes_150ms_commits", 0, "150"},
    {"a_hundred_a_second_300ms_commits_killed", 100, "300", End::Kill},
    {"as_fast_as_the_socket_takes_300ms_commits_killed", 0, "300", End::Kill},
};

// What the server kept for the account while it was off line: Катя's texts,
// each sent a minute after the one before.
constexpr int kOffline = 20;
std::string OfflineText(int number) {
    return programrun::Numbered("Offline", number, 200);
}
std::vector<peer::OfflineMessage> KeptOnTheServer() {
    std::vector<peer::OfflineMessage> messages;
    for (int i = 1; i <= kOffline; ++i) {
        messages.push_back(
            {kKatyaUin, OfflineText(i), 1, 0, {2026, 12, 14, 8, static_cast<uint8_t>(i)}});
    }
    return messages;
}

// Катя's texts pushed on a thread of their own until the test stops them, at
// the flood's pace or as fast as TCP lets the server (a push blocks while
// the program holds the server back). Should the test end early, the
// program goes first, so that a push it holds back fails.
class Pusher {
public:
    Pusher(peer::FakeOscarServer& server, Program& program, int perSecond)
        : m_program(program), m_thread([this, &server, perSecond] {
              const auto start = std::chrono::steady_clock::now();
              for (int i = 1; !m_stop.load(); ++i) {
                  if (perSecond > 0) {
                      std::this_thread::sleep_until(start + i * 1000ms / perSecond);
                  }
                  if (!server.PushToClient(
                          peer::Channel1Message(kKatyaUin, "t" + std::to_string(i)))) {
                      return;
                  }
                  ++m_pushed;
              }
          }) {}
    ~Pusher() {
        if (m_thread.joinable()) {
            m_program.Signal(SIGKILL);
            Stop();
        }
    }
    Pusher(const Pusher&) = delete;
    Pusher& operator=(const Pusher&) = delete;

    void Stop() {
        m_stop = true;
        m_thread.join();
    }
    int Pushed() const { return m_pushed.load(); }

private:
    Program& m_program;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_pushed{0};
    std::thread m_thread;  // last: it starts once the rest is made
};

// The screens the user taps for, in order: where the screen shows, and its
// name in the test's output.
// typed: text the user types before the tap, once the screen before it
// shows, each step waiting for it to show.
struct Step {
    const char* name;
    Point tap;
    Point shows;
    uint32_t colour;
    long long goalMs = kGoalMs;
    const char* typed = nullptr;
};

const Step kSteps[] = {
    {"the Диалоги page", kDialogsTab, kFirstRowPicture, kRowPictureGrey},
    {"Катя's chat", kFirstRow, kChatKey, kKeyBlue},
    {"the sent message's line cleared", kSend, kTypedLater, kLineWhite, kClearedGoalMs, kTyped},
    {"the chat's menu", phoneeditor::kChatHeader, phoneeditor::kMenuShade, phoneeditor::kMenuBlue},
    {"the Дополнительно submenu", phoneeditor::kMore, phoneeditor::kMoreMenuIcon,
     phoneeditor::kIconWhite},
    {"the phone editor", phoneeditor::kEditPhones, phoneeditor::kEditorCorner,
     phoneeditor::kTitleBand},
};

// "colour X Y MS" of each step, said after the line from: how long after
// its tap each step's screen showed; -1 for a step whose screen never did.
std::vector<long long> ShownAfter(const std::vector<std::string>& lines, const std::string& from) {
    std::vector<long long> shown;
    auto line = std::find(lines.begin(), lines.end(), from);
    for (const Step& step : kSteps) {
        const std::string said =
            "colour " + std::to_string(step.shows.x) + " " + std::to_string(step.shows.y) + " ";
        line = std::find_if(line, lines.end(),
                            [&](const std::string& l) { return l.rfind(said, 0) == 0; });
        shown.push_back(line == lines.end() ? -1 : std::stoll(line->substr(said.size())));
    }
    return shown;
}

class ProgramIcqFloodTaps : public programrun::ProgramIcqTest,
                            public ::testing::WithParamInterface<Flood> {
protected:
    void SetUp() override {
        peer::Scenario scenario = programrun::OneAccountListing(
            {programrun::Katya(), peer::Buddy{"333333", "Петя", 1, 102, false, {}}});
        scenario.offlineMessages = KeptOnTheServer();
        StartServer(std::move(scenario));
    }
    // The server's deletions of what it kept for the account.
    size_t Deletions() {
        size_t deletions = 0;
        for (const auto& snac : m_server->SnacsOf(0x0015, 0x0002)) {
            deletions += programrun::IsOfflineDeletion(snac) ? 1 : 0;
        }
        return deletions;
    }
    // Stored rows of each text of Катя's and of the user's.
    std::map<std::u16string, int> Stored() {
        std::map<std::u16string, int> stored;
        for (const auto& message : Database().Messages()) {
            ++stored[message.text];
        }
        return stored;
    }
};

// A few seconds under the address sanitizer, most of them the sign-in.
TEST_P(ProgramIcqFloodTaps, EachScreenTappedForShowsWithinTheGoalAndTakesTheNextTap) {
    const Flood& flood = GetParam();
    Script script(m_folder);
    script.WaitForColour(phoneeditor::kAccountButton, kSignedInGreen, kSignInMs);
    const fs::path signedIn = script.Dump("signed-in");
    // The flood is on the screen; from here on the script taps as a hand
    // does, whether the loop has work waiting or not.
    script.WaitForColour(kUnreadBadge, kBadgeRed, kSignInMs);
    const fs::path flooded = script.Dump("flooded");
    script.Live();
    for (const Step& step : kSteps) {
        if (step.typed != nullptr) {
            script.Type(step.typed).WaitForColour(kTypedFirst, kTypedInk, kShownLimitMs);
        }
        script.Tap(step.tap).WaitForColour(step.shows, step.colour, kShownLimitMs);
    }
    const fs::path done = script.Dump("done");
    script.Wait(600000);
    Program program = Start(script.Finish("flood-taps.txt"),
                            {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", flood.commitMs}});
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    ASSERT_TRUE(WaitForReadyClient(kSignInMs));
    Pusher pusher(*m_server, program, flood.perSecond);
    ASSERT_TRUE(program.WaitForLine("dumped " + flooded.string(), kSignInMs));
    const int pushedAtTheFirstTap = pusher.Pushed();
    const bool allShown = program.WaitForLine("dumped " + done.string(), 5 * kShownLimitMs);
    const int pushedAtTheEnd = pusher.Pushed();
    // The user's message reached the server before the end, and the texts
    // it kept were stored and released, the flood going on.
    const bool sent =
        m_server->WaitUntil([&] { return !m_server->SnacsOf(0x0004, 0x0006).empty(); }, 60s);
    const bool released = m_server->WaitUntil([&] { return Deletions() > 0; }, 60s);
    const size_t deletions = Deletions();
    if (flood.end == End::Kill) {
        // While the flood goes on: what the turns handed the store is not
        // all stored.
        program.Signal(SIGKILL);
        program.Wait(60000);
        pusher.Stop();
    } else {
        pusher.Stop();
        program.Signal(SIGTERM);
        EXPECT_EQ(program.Wait(60000), 0);
    }
    // Nothing the server has let go of is lost: the texts it deleted, the
    // user's message it has.
    std::map<std::u16string, int> stored = Stored();
    EXPECT_TRUE(sent) << "the user's message did not reach the server";
    EXPECT_TRUE(released) << "the texts kept on the server were not released";
    if (sent) {
        EXPECT_EQ(stored[kTypedWide], 1) << "the user's message left without its record";
    }
    int lost = 0;
    for (int i = 1; i <= kOffline && deletions > 0; ++i) {
        const std::string text = OfflineText(i);
        const int copies = stored[std::u16string(text.begin(), text.end())];
        lost += copies == 0 ? 1 : 0;
        EXPECT_LE(copies, 1) << "offline text " << i << " stored twice";
    }
    EXPECT_EQ(lost, 0) << lost << " of " << kOffline << " texts the server deleted were lost";

    const std::vector<long long> shown = ShownAfter(program.Lines(), "dumped " + flooded.string());
    std::ostringstream figures;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        figures << (i == 0 ? "" : ", ") << kSteps[i].name << " " << shown[i] << " ms";
        EXPECT_GE(shown[i], 0) << kSteps[i].name << " never showed";
        EXPECT_LE(shown[i], kSteps[i].goalMs) << kSteps[i].name << " showed late";
    }
    std::cout << flood.name << ": " << figures.str() << " after its tap; "
              << pushedAtTheEnd - pushedAtTheFirstTap << " texts pushed meanwhile; "
              << (deletions > 0 ? "the offline texts released" : "the offline texts kept")
              << " on the server before the " << (flood.end == End::Kill ? "kill" : "close")
              << "\n";
    EXPECT_TRUE(allShown);
    EXPECT_GT(pushedAtTheEnd, pushedAtTheFirstTap) << "the flood stopped before the last tap";
    RecordProperty("slowest_ms", static_cast<int>(*std::max_element(shown.begin(), shown.end())));
}

INSTANTIATE_TEST_SUITE_P(Floods, ProgramIcqFloodTaps, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
