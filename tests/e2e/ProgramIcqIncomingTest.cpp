// What a contact writes while the user's own messages wait for their pace,
// and what has arrived when the program is closed: the real program against
// the fake OSCAR server. After a rate warning the program's pacer lets one
// of the user's SNACs out every few seconds; the contact's texts show all
// the same, and a close stores every text the server delivered, once. A
// close while the server streams without pause ends on time, and the
// message whose acknowledgement it held back goes once after the next start.
// Long offline texts fetched at sign-on, which slow storage lets the screens
// take only over several turns, are all stored by a close at once. A close
// after a stranger's flood ends on time, not a vibration per text later.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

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
using Clock = std::chrono::steady_clock;
using programrun::kSignedInGreen;
using programrun::MsSince;
using programrun::Numbered;
using programrun::Point;
using programrun::Program;
using programrun::Script;
using programrun::StoredDatabase;

constexpr char kOwnUin[] = "111111";
constexpr char kContactUin[] = "222222";
constexpr char16_t kContact[] = u"222222";
constexpr char kStrangerUin[] = "333333";
constexpr char16_t kStranger[] = u"333333";

// Places of the 240 x 320 screen, measured on the program's own dumps.
constexpr Point kAccountButton{12, 12};  // green once signed in
constexpr Point kContactRow{120, 80};    // "Катя", the one contact of the list
constexpr Point kSend{55, 308};          // the chat's "Отправить"

// Room for a sanitizer build on a busy machine.
constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 600;
constexpr int kTyped = 10;
constexpr int kIncoming = 100;
constexpr auto kIncomingGap = 100ms;  // ten a second
// The user-visible bound: the contact's last text shows this soon after it
// arrives, however many of the user's messages wait for their pace.
constexpr auto kShownWithin = 3s;
// A close ends this soon, whatever the server sends: its 2-s read of what
// arrives, and the turn in which the program notices the close. A sanitized
// program on a machine with every core busy takes up to a second more for
// that turn while the stream keeps its screens busy (measured 3.0 s), the
// thread checker, some ten times slower, up to 2.5 s more (measured 4.5 s);
// the stop itself is bounded the same in every build.
#if defined(VELOTAK_THREAD_SANITIZER)
constexpr auto kClosedWithin = 7s;
#elif defined(VELOTAK_ADDRESS_SANITIZER)
constexpr auto kClosedWithin = 4500ms;
#else
constexpr auto kClosedWithin = 3s;
#endif
// Offline texts long enough that the screens take them over several turns
// (about 64K characters a turn), each commit slowed as on slow flash, so
// that a close comes while most still wait for the screens.
constexpr int kOfflineMessages = 60;
constexpr std::size_t kOfflineTextBytes = 6000;
constexpr const char* kSlowCommitMs = "300";
// A stranger's flood, each text of which asks for a 300-ms pulse: two
// minutes of them, should the end wait for every one.
constexpr int kFloodTexts = 400;
// The program has ended this soon after the close, the close's own bound:
// nothing it held, not even the pulse that plays (300 ms), is worth a
// longer wait. Measured after the flood: see docs/history.md, "ICQ texts while the user's own wait,
// and the close".
constexpr auto kEndedWithin = kClosedWithin;
// A flood the screens, their commits slowed, fall behind: the program holds
// the server back and most of it waits in the sockets' buffers.
constexpr int kClosingFlood = 3000;
constexpr std::size_t kClosingFloodBytes = 1000;

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

peer::Scenario OneAccount() {
    return programrun::OneAccountListing({programrun::Katya()});
}

class ProgramIcqIncoming : public programrun::ProgramIcqTest {
protected:
    void TearDown() override {
        StopStream();
        ProgramIcqTest::TearDown();
    }

    // Signs in, opens the contact's chat and sends the texts, quickly.
    Script Chat(const std::vector<std::string>& texts) {
        Script script(m_folder);
        script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(300);
        script.Tap(kContactRow).Wait(kScreenMs);
        for (const std::string& text : texts) {
            script.Type(text).Tap(kSend).Wait(150);
        }
        return script;
    }

    // The contact's texts, ten a second; the time the last one went.
    Clock::time_point PushIncoming() {
        for (int i = 1; i <= kIncoming; ++i) {
            EXPECT_TRUE(
                m_server->PushToClient(peer::Channel1Message(kContactUin, Numbered("Reply", i))));
            if (i != kIncoming) {
                std::this_thread::sleep_for(kIncomingGap);
            }
        }
        return Clock::now();
    }

    // How many rows the history keeps of each text from the sender.
    std::map<std::u16string, int> TextsFrom(std::u16string_view sender = kContact) {
        StoredDatabase database = Database();
        std::map<std::u16string, int> stored;
        if (!database.IsOpen()) {
            return stored;
        }
        for (const auto& message : database.Messages()) {
            if (message.from == sender) {
                ++stored[message.text];
            }
        }
        return stored;
    }
    int CountStored(std::u16string_view sender = kContact) {
        int count = 0;
        for (const auto& [text, copies] : TextsFrom(sender)) {
            count += copies;
        }
        return count;
    }
    // Each numbered text stored exactly once.
    void ExpectEachStoredOnce(const std::string& stem, int count, std::size_t bytes = 0,
                              std::u16string_view sender = kContact) {
        std::map<std::u16string, int> stored = TextsFrom(sender);
        int missing = 0;
        for (int i = 1; i <= count; ++i) {
            const int copies = stored[Wide(Numbered(stem, i, bytes))];
            missing += copies == 0 ? 1 : 0;
            EXPECT_LE(copies, 1) << Numbered(stem, i) << " stored twice";
        }
        EXPECT_EQ(missing, 0) << "of " << count << " delivered texts, " << missing << " lost";
        EXPECT_EQ(CountStored(sender), count);
    }

    // How many of the user's messages the server has read.
    int UserMessagesRead() { return static_cast<int>(m_server->SnacsOf(0x0004, 0x0006).size()); }

    // The contact's presence, away and back, without pause, as a server
    // streams.
    void StartStream() {
        m_streaming = true;
        m_stream = std::thread([this] {
            while (m_streaming) {
                m_server->PushToClient(peer::UserOnline(kContactUin, m_pushed % 2 ? 0x0001 : 0));
                ++m_pushed;
            }
        });
    }
    // The same SNAC without pause.
    void StartStreamOf(const peer::SnacOut& snac) {
        m_streaming = true;
        m_stream = std::thread([this, snac] {
            while (m_streaming && m_server->PushToClient(snac)) {
                ++m_pushed;
            }
        });
    }
    void StopStream() {
        m_streaming = false;
        if (m_stream.joinable()) {
            m_stream.join();
        }
    }

    // The script that signs in, types and sends the texts, then waits; a
    // rate warning at the end of the sign-on has the pacer hold each SNAC.
    std::string TypeWhilePaced(const std::string& name) {
        std::vector<std::string> typed;
        for (int i = 1; i <= kTyped; ++i) {
            typed.push_back(Numbered("Mine", i));
        }
        AtTheEndOfTheFirstSignOn(programrun::WarnOfTheRate);
        Script script = Chat(typed);
        m_typed = script.Dump("typed");
        script.Wait(600000);
        return script.Finish(name);
    }
    // Until the program has signed on, been warned and typed.
    void WaitUntilTyped(Program& program) {
        ASSERT_NE(ActedOnConnection(kSignInMs), 0u);
        ASSERT_TRUE(program.WaitForLine("dumped " + m_typed.string(), kSignInMs + 10000));
    }

    std::atomic<bool> m_streaming{false};
    std::atomic<int> m_pushed{0};
    std::thread m_stream;
    fs::path m_typed;
};

// About 15 s: the sign-in, ten typed, a hundred texts at ten a second.
TEST_F(ProgramIcqIncoming, TheContactsTextsShowWhileTheUsersOwnWaitForTheirPace) {
    StartServer(OneAccount());
    Program program = Start(TypeWhilePaced("paced.txt"));
    WaitUntilTyped(program);
    ASSERT_FALSE(HasFailure());
    const Clock::time_point last = PushIncoming();
    // The pacer still holds the user's messages: otherwise nothing waited.
    ASSERT_LT(UserMessagesRead(), kTyped) << "the user's messages were not paced";
    const bool shown = m_server->WaitUntil([&] { return CountStored() == kIncoming; }, 60s);
    const long long shownMs = MsSince(last);
    std::cout << kIncoming << " texts while " << kTyped
              << " typed waited for their pace: " << CountStored() << " shown and stored "
              << shownMs << " ms after the last arrived; the server had read " << UserMessagesRead()
              << " of the user's\n";
    RecordProperty("shown_ms", static_cast<int>(shownMs));
    ASSERT_TRUE(shown);
    EXPECT_LE(shownMs, std::chrono::duration_cast<std::chrono::milliseconds>(kShownWithin).count());
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0);
    ExpectEachStoredOnce("Reply", kIncoming);
}

// About 15 s, as above; the close comes as the last text arrives.
TEST_F(ProgramIcqIncoming, AClosedProgramStoresEveryTextTheServerDelivered) {
    StartServer(OneAccount());
    Program program = Start(TypeWhilePaced("closed.txt"));
    WaitUntilTyped(program);
    ASSERT_FALSE(HasFailure());
    PushIncoming();
    const Clock::time_point closed = Clock::now();
    program.Signal(SIGTERM);
    EXPECT_EQ(program.Wait(60000), 0);
    std::cout << "closed with " << kTyped - UserMessagesRead() << " of the user's unsent, in "
              << MsSince(closed) << " ms\n";
    ExpectEachStoredOnce("Reply", kIncoming);
}

// About 10 s: the server holds back the acknowledgement of the user's
// message and streams presence without pause; the close ends on
// time, and after the next start the message goes once and is settled.
TEST_F(ProgramIcqIncoming, AStreamingServerDoesNotHoldUpTheClose) {
    peer::Scenario scenario = OneAccount();
    scenario.replies.push_back({0x0004, 0x0006, {}, 1});
    StartServer(std::move(scenario));
    Script script = Chat({"Held back"});
    const fs::path sent = script.Dump("sent");
    script.Wait(600000);
    Program program = Start(script.Finish("stream.txt"));
    ASSERT_TRUE(program.WaitForLine("dumped " + sent.string(), kSignInMs + 10000));
    ASSERT_TRUE(m_server->WaitUntil([&] { return UserMessagesRead() == 1; }, 30s));
    const uint64_t connection = programrun::ReadyConnectionOf(*m_server, kOwnUin, kSignInMs);
    StartStream();
    ASSERT_TRUE(m_server->WaitUntil([&] { return m_pushed.load() >= 1000; }, 30s));
    // The close is done once the program has let go of the connection; the
    // sanitizer's own end of the process comes after.
    const Clock::time_point closed = Clock::now();
    program.Signal(SIGTERM);
    const bool closedInTime = m_server->WaitForClosed(connection, kClosedWithin);
    const long long closeMs = MsSince(closed);
    StopStream();
    const int exitCode = program.Wait(60000);
    std::cout << "connection closed " << closeMs << " ms after the close while " << m_pushed.load()
              << " presence notices streamed\n";
    RecordProperty("close_ms", static_cast<int>(closeMs));
    EXPECT_TRUE(closedInTime) << "the close did not end within its bound";
    EXPECT_EQ(exitCode, 0);
    if (exitCode != 0) {
        program.Signal(SIGKILL);
        program.Wait();
    }
    StoredDatabase database = Database();
    ASSERT_EQ(database.WaitingTexts().size(), 1u) << "the unacknowledged message is not kept";

    Script second(m_folder);
    second.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(600000);
    Program again = Start(second.Finish("again.txt"));
    ASSERT_TRUE(m_server->WaitUntil([&] { return Database().WaitingTexts().empty(); }, 60s));
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(60000), 0);
    EXPECT_EQ(UserMessagesRead(), 2) << "held once, then sent once more after the start";
}

// About 10 s: the server holds back the acknowledgement of the user's
// message while the contact's typing notices stream without pause, and sends
// it a second into the close: the close reads it, and after the next start
// the message is not sent again.
TEST_F(ProgramIcqIncoming, AnAcknowledgementOwedUnderAStreamIsReadByTheClose) {
    peer::Scenario scenario = OneAccount();
    scenario.replies.push_back({0x0004, 0x0006, {}, 1});
    StartServer(std::move(scenario));
    Script script = Chat({"Answered late"});
    const fs::path sent = script.Dump("sent");
    script.Wait(600000);
    Program program = Start(script.Finish("owed.txt"));
    ASSERT_TRUE(program.WaitForLine("dumped " + sent.string(), kSignInMs + 10000));
    ASSERT_TRUE(m_server->WaitUntil([&] { return UserMessagesRead() == 1; }, 30s));
    const uint64_t connection = programrun::ReadyConnectionOf(*m_server, kOwnUin, kSignInMs);
    const peer::RecordedSnac message = m_server->SnacsOf(0x0004, 0x0006).front();
    StartStreamOf(peer::TypingNotice(kContactUin, 2));
    ASSERT_TRUE(m_server->WaitUntil([&] { return m_pushed.load() >= 1000; }, 30s));
    const Clock::time_point closed = Clock::now();
    program.Signal(SIGTERM);
    // The answer is on its way as the close begins: cookie, channel and
    // recipient, as the server acknowledges.
    std::this_thread::sleep_for(1s);
    const peer::Bytes acknowledged(message.data.begin(),
                                   message.data.begin() + 11 + message.data[10]);
    // Fails when the close did not wait for it.
    const bool answered =
        m_server->Push(connection, {0x0004, 0x000C, 0, message.requestId, acknowledged});
    const bool closedInTime = m_server->WaitForClosed(connection, kClosedWithin);
    const long long closeMs = MsSince(closed);
    StopStream();
    const int exitCode = program.Wait(60000);
    std::cout << "connection closed " << closeMs << " ms after the close while " << m_pushed.load()
              << " typing notices streamed\n";
    EXPECT_TRUE(closedInTime) << "the close did not end within its bound";
    EXPECT_TRUE(answered) << "the connection was gone before the answer came";
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(Database().WaitingTexts().empty()) << "the acknowledged message still waits";

    // After the next start nothing waits (a message still waiting would go
    // and be acknowledged first), and once its connection has ended the
    // server has read all it wrote: the message went once.
    Script second(m_folder);
    second.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs).Wait(600000);
    Program again = Start(second.Finish("owed-again.txt"));
    const uint64_t next = programrun::ReadyConnectionOf(*m_server, kOwnUin, kSignInMs);
    ASSERT_NE(next, 0u);
    ASSERT_NE(next, connection);
    ASSERT_TRUE(m_server->WaitUntil([&] { return Database().WaitingTexts().empty(); }, 60s));
    again.Signal(SIGTERM);
    EXPECT_EQ(again.Wait(60000), 0);
    ASSERT_TRUE(m_server->WaitForClosed(next, 10s));
    EXPECT_EQ(UserMessagesRead(), 1) << "the message went again after the start";
}

// About 8 s: the sign-in fetches the long offline texts, and the program is
// closed as soon as the server has handed them over, before the screens have
// stored them or while they do. The close stores what the screens had not,
// and what the session had not read yet the server keeps until a start
// stores it: after the next start each text is kept once.
TEST_F(ProgramIcqIncoming, OfflineTextsFetchedAtSignOnAreKeptOnceThroughAnImmediateClose) {
    peer::Scenario scenario = OneAccount();
    for (int i = 1; i <= kOfflineMessages; ++i) {
        scenario.offlineMessages.push_back(
            {kContactUin, Numbered("Offline", i, kOfflineTextBytes), 1, 0});
    }
    StartServer(std::move(scenario));
    // Closed from the server's own thread as it has answered the request
    // for the texts, so that the screens have had no time to take them.
    struct Close {
        std::atomic<pid_t> pid{0};
        std::atomic<bool> asked{false};
    };
    auto close = std::make_shared<Close>();
    m_server->UpdateScenario([close](peer::Scenario& s) {
        s.onSnac = [close](peer::FakeOscarServer&, const peer::RecordedSnac& snac) {
            const auto request = peer::ReadMetaRequest(snac.data);
            if (snac.family != 0x0015 || !request || request->type != 0x003C ||
                close->asked.exchange(true)) {
                return;
            }
            while (close->pid.load() == 0) {
                std::this_thread::yield();
            }
            kill(close->pid.load(), SIGTERM);
        };
    });
    Script script(m_folder);
    script.Wait(600000);
    Program program =
        Start(script.Finish("offline.txt"), {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kSlowCommitMs}});
    close->pid = program.Pid();
    ASSERT_TRUE(m_server->WaitUntil([&] { return close->asked.load(); }, 60s));
    const Clock::time_point closed = Clock::now();
    EXPECT_EQ(program.Wait(60000), 0);
    const int storedByTheClose = CountStored();
    std::cout << "closed " << MsSince(closed) << " ms after the offline texts were handed over, "
              << storedByTheClose << " stored\n";
    Script again(m_folder);
    again.Wait(600000);
    Program second = Start(again.Finish("offline-again.txt"),
                           {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kSlowCommitMs}});
    // Stored, and released: the server has deleted them then.
    EXPECT_TRUE(m_server->WaitUntil(
        [&] {
            for (const auto& snac : m_server->SnacsOf(0x0015, 0x0002)) {
                if (programrun::IsOfflineDeletion(snac)) {
                    return true;
                }
            }
            return false;
        },
        60s));
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(60000), 0);
    ExpectEachStoredOnce("Offline", kOfflineMessages, kOfflineTextBytes);
}

// About 10 s under the address sanitizer: the sign-in, a stranger's
// texts shown and stored, then the close. Each text asked for a pulse of the
// motor; the end must not wait for them.
TEST_F(ProgramIcqIncoming, AStrangersFloodDoesNotHoldUpTheEnd) {
    StartServer(OneAccount());
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    const fs::path signedIn = script.Dump("signed-in");
    script.Wait(600000);
    Program program = Start(script.Finish("flood-end.txt"));
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    ASSERT_NE(programrun::ReadyConnectionOf(*m_server, kOwnUin, kSignInMs), 0u);
    for (int i = 1; i <= kFloodTexts; ++i) {
        ASSERT_TRUE(
            m_server->PushToClient(peer::Channel2Message(kStrangerUin, Numbered("Flood", i))));
    }
    ASSERT_TRUE(m_server->WaitUntil([&] { return CountStored(kStranger) == kFloodTexts; }, 120s))
        << "the flood was not all stored";
    const Clock::time_point closed = Clock::now();
    program.Signal(SIGTERM);
    const int exitCode =
        program.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(kEndedWithin).count());
    const long long endedMs = MsSince(closed);
    std::cout << "ended " << endedMs << " ms after the close that followed " << kFloodTexts
              << " texts from a stranger\n";
    RecordProperty("ended_ms", static_cast<int>(endedMs));
    EXPECT_EQ(exitCode, 0) << "the program did not end cleanly within its bound";
    if (exitCode != 0) {
        program.Signal(SIGKILL);
        program.Wait();
    }
    ExpectEachStoredOnce("Flood", kFloodTexts, 0, kStranger);
}

}  // namespace

namespace {
// About 12 s under the address sanitizer: the sign-in, a flood the slowed
// screens fall behind, and the close a second after the server's last write.
TEST_F(ProgramIcqIncoming, AClosedProgramStoresEveryTextOfAFloodTheServerHadWritten) {
    StartServer(OneAccount());
    Script script(m_folder);
    script.WaitForColour(kAccountButton, kSignedInGreen, kSignInMs);
    const fs::path signedIn = script.Dump("signed-in");
    script.Wait(600000);
    Program program = Start(script.Finish("flood-close.txt"),
                            {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kSlowCommitMs}});
    ASSERT_TRUE(program.WaitForLine("dumped " + signedIn.string(), kSignInMs + 10000));
    const uint64_t connection = programrun::ReadyConnectionOf(*m_server, kOwnUin, kSignInMs);
    ASSERT_NE(connection, 0u);
    const Clock::time_point began = Clock::now();
    for (int i = 1; i <= kClosingFlood; ++i) {
        ASSERT_TRUE(m_server->Push(
            connection,
            peer::Channel1Message(kContactUin, Numbered("Flood", i, kClosingFloodBytes))));
    }
    const long long writtenMs = MsSince(began);
    std::this_thread::sleep_for(1s);
    const int storedAtClose = CountStored();
    const Clock::time_point closed = Clock::now();
    program.Signal(SIGTERM);
    const bool closedInTime = m_server->WaitForClosed(connection, kClosedWithin);
    const long long closeMs = MsSince(closed);
    const int exitCode = program.Wait(120000);
    std::cout << kClosingFlood << " texts written in " << writtenMs << " ms, " << storedAtClose
              << " stored at the close; connection closed " << closeMs << " ms after it, ended "
              << MsSince(closed) << " ms after it\n";
    RecordProperty("close_ms", static_cast<int>(closeMs));
    EXPECT_TRUE(closedInTime) << "the close did not end within its bound";
    EXPECT_EQ(exitCode, 0);
    ExpectEachStoredOnce("Flood", kClosingFlood, kClosingFloodBytes);
}

}  // namespace
