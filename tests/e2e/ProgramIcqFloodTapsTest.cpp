// The user's taps while a contact floods the user with short texts: the
// real program against the fake OSCAR server, Катя writing as fast as the
// socket takes, and at 100 texts a second with each commit slowed to 30 ms
// (slow flash: one text arrives within each turn's length). The session's
// event is set at every look of the loop all the while, and every screen
// the user goes to must still come within the goal: the "Диалоги" tab (a
// page slide), Катя's chat from its row there, her chat's menu, its
// "Дополнительно" submenu (a screen slide) and, from that, the phone editor.
// Each tap is made while the one before it is on screen and must act on the
// screen shown: a slide frozen by the flood would leave the tap to the
// screen it was leaving, or drop it.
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

constexpr int kSignInMs = 60000;
// Long enough for a picture that comes late to say by how much.
constexpr int kShownLimitMs = 20000;
// The goal: each screen the user taps for. A sanitizer build runs the
// program several times slower: on cores of its own its slowest screen came
// in 0.4-0.8 s, but with three tests under the thread checker to each core
// the editor took 2.1 s. It gets three times that; a loop that the flood
// freezes shows nothing while the flood lasts, far past it.
#if defined(VELOTAK_ADDRESS_SANITIZER) || defined(VELOTAK_THREAD_SANITIZER)
constexpr long long kGoalMs = 6000;
#else
constexpr long long kGoalMs = 500;
#endif

struct Flood {
    const char* name;
    int perSecond;  // 0: as fast as the socket takes
    const char* commitMs;
};

const Flood kFloods[] = {
    {"as_fast_as_the_socket_takes", 0, "0"},
    {"a_hundred_a_second_slow_commits", 100, "30"},
};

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
struct Step {
    const char* name;
    Point tap;
    Point shows;
    uint32_t colour;
};

const Step kSteps[] = {
    {"the Диалоги page", kDialogsTab, kFirstRowPicture, kRowPictureGrey},
    {"Катя's chat", kFirstRow, kChatKey, kKeyBlue},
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
        StartServer(programrun::OneAccountListing(
            {programrun::Katya(), peer::Buddy{"333333", "Петя", 1, 102, false, {}}}));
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
    pusher.Stop();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0);

    const std::vector<long long> shown = ShownAfter(program.Lines(), "dumped " + flooded.string());
    std::ostringstream figures;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        figures << (i == 0 ? "" : ", ") << kSteps[i].name << " " << shown[i] << " ms";
        EXPECT_GE(shown[i], 0) << kSteps[i].name << " never showed";
        EXPECT_LE(shown[i], kGoalMs) << kSteps[i].name << " showed late";
    }
    std::cout << flood.name << ": " << figures.str() << " after its tap; "
              << pushedAtTheEnd - pushedAtTheFirstTap << " texts pushed meanwhile\n";
    EXPECT_TRUE(allShown);
    EXPECT_GT(pushedAtTheEnd, pushedAtTheFirstTap) << "the flood stopped before the last tap";
    RecordProperty("slowest_ms", static_cast<int>(*std::max_element(shown.begin(), shown.end())));
}

INSTANTIATE_TEST_SUITE_P(Floods, ProgramIcqFloodTaps, ::testing::ValuesIn(kFloods),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
