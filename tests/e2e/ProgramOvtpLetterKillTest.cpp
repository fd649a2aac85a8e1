// Offline letters and a kill: the real program against the fake OVTP server,
// which sends the letters it keeps at every login until the program
// acknowledges each. Each commit of messages slowed to 300 ms, as on slow
// flash. The program is killed (SIGKILL) as the server reads its first
// acknowledgement, or between the letters' store and their acknowledgement
// (which then never reaches the server); started again, it must hold every
// letter's text exactly once, two alike of one second as two, each at the
// moment its letter names. A letter alike to one acknowledged at an earlier
// login is a new letter, and kept; a letter carrying a request is
// acknowledged only once the request is in the file.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imcore/ProtocolFactory.h"
#include "platform/Time.h"
#include "tests/e2e/DataOnItsOwnDisk.h"
#include "tests/e2e/ProgramOvtpFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/e2e/StoredAccount.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/support/FullFileSystem.h"
#include "tests/support/WaitUntil.h"

namespace {

namespace ov = peers::ovtp;
using namespace std::chrono_literals;
using programrun::Program;
using programrun::Script;
using programrun::StoredDatabase;

constexpr char16_t kAnna[] = u"anna@example.ru";
constexpr int kNumbered = 30;
constexpr std::size_t kTextCharacters = 3000;
constexpr char16_t kTwice[] = u"Дважды в одну секунду";
constexpr const char* kSlowCommitMs = "300";

std::u16string Numbered(int number) {
    const std::string digits = std::to_string(number);
    std::u16string text = u"Письмо " + std::u16string(digits.begin(), digits.end());
    while (text.size() < kTextCharacters) {
        text += u" и так далее";
    }
    return text;
}

// Letter i was written at 13:20 plus i seconds (+0300), the two alike at
// 13:21:30.
int SecondsOf(int number) {
    return number;
}
std::string DateOf(int seconds) {
    char date[64];
    std::snprintf(date, sizeof date, "Mon, 21 Dec 2009 13:%02d:%02d +0300", 20 + seconds / 60,
                  seconds % 60);
    return date;
}
uint64_t Utc(int seconds) {
    platform::SYSTEMTIME t{2009,
                           12,
                           0,
                           21,
                           10,
                           static_cast<uint16_t>(20 + seconds / 60),
                           static_cast<uint16_t>(seconds % 60),
                           0};
    platform::FILETIME ft{};
    platform::SystemTimeToFileTime(&t, &ft);
    return platform::FileTimeToUInt64(ft);
}

std::vector<std::pair<uint64_t, ov::Bytes>> Letters() {
    std::vector<std::pair<uint64_t, ov::Bytes>> letters;
    const auto add = [&](uint64_t id, const std::u16string& text, int seconds) {
        ov::MimeLetter letter = ov::TextLetter(kAnna, text);
        letter.date = DateOf(seconds);
        letters.push_back({id, ov::BuildOfflineLetter(id, ov::BuildMimeLetter(letter))});
    };
    for (int i = 1; i <= kNumbered; ++i) {
        add(1000 + i, Numbered(i), SecondsOf(i));
    }
    add(2001, kTwice, 90);
    add(2002, kTwice, 90);
    return letters;
}
constexpr size_t kLetters = kNumbered + 2;

class ProgramOvtpLetters : public programrun::ProgramOvtpTest {
protected:
    void SetUp() override {
        ov::Scenario scenario;
        scenario.contactList = ov::OneFriend(kAnna, u"Анна");
        // Each start of the program counts its packets afresh.
        scenario.sequenceAcrossLogins = false;
        scenario.offlineLetters = Letters();
        StartServer(std::move(scenario), u"me@velotak.ru");
    }

    // With a script that only waits, or the one given.
    Program Start() {
        Script script(m_folder);
        script.Wait(600000);
        return Start(script.Finish("letters.txt"));
    }
    Program Start(const std::string& script) {
        return ProgramOvtpTest::Start(script, {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kSlowCommitMs}});
    }
    // Each letter's text as the database keeps it, with the moments stored.
    std::map<std::u16string, std::vector<uint64_t>> Stored() {
        std::map<std::u16string, std::vector<uint64_t>> stored;
        StoredDatabase database(m_folder.Path() / "data" / "vqz.dbs");
        if (database.IsOpen()) {
            for (const auto& message : database.Messages()) {
                if (message.from == kAnna) {
                    stored[message.text].push_back(message.time);
                }
            }
        }
        return stored;
    }
    size_t StoredCount() {
        size_t count = 0;
        for (const auto& [text, moments] : Stored()) {
            count += moments.size();
        }
        return count;
    }
    // Distinct letters acknowledged.
    size_t Acknowledged() {
        std::vector<uint64_t> acked = m_server->AcknowledgedLetters();
        std::sort(acked.begin(), acked.end());
        return static_cast<size_t>(std::unique(acked.begin(), acked.end()) - acked.begin());
    }

    // The kill from the server's thread as it reads the first
    // acknowledgement of a letter (and has deleted that letter).
    void KillAtTheFirstAcknowledgement() {
        m_server->UpdateScenario([this](ov::Scenario& s) {
            s.onPacket = [this](ov::Connection&, const ov::ClientPacket& p) {
                if (p.header.code != ov::code::kLetterAck || m_killed.load()) {
                    return;
                }
                while (m_pid.load() == 0) {
                    std::this_thread::yield();
                }
                m_killed = kill(m_pid.load(), SIGKILL) == 0;
            };
        });
    }

    std::atomic<pid_t> m_pid{0};
    std::atomic<bool> m_killed{false};
};

enum class Moment { AtTheFirstAcknowledgement, BetweenStoreAndAcknowledgement };

class ProgramOvtpLetterKill : public ProgramOvtpLetters,
                              public ::testing::WithParamInterface<Moment> {};

// About 8 s under the address sanitizer: two logins, the kill and the
// letters stored on the second run.
TEST_P(ProgramOvtpLetterKill, EveryLetterIsKeptOnceAtItsMoment) {
    if (GetParam() == Moment::AtTheFirstAcknowledgement) {
        KillAtTheFirstAcknowledgement();
    }
    Program first = Start();
    m_pid = first.Pid();
    if (GetParam() == Moment::AtTheFirstAcknowledgement) {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return m_killed.load(); }, 60s));
    } else {
        // Stored and acknowledged: the kill keeps the acknowledgements from
        // the server, which sends the letters again.
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return Acknowledged() == kLetters && StoredCount() >= kLetters; }, 60s))
            << StoredCount() << " stored, " << Acknowledged() << " acknowledged";
        first.Signal(SIGKILL);
        m_server->UpdateScenario([](ov::Scenario& s) { s.offlineLetters = Letters(); });
    }
    first.Wait(60000);
    const size_t storedAtTheKill = StoredCount();

    const size_t connectionsBefore = m_server->ConnectionCount();
    Program second = Start();
    // Up and connected before it is closed, whether the server kept any
    // letter or had each acknowledged before the kill took the first run.
    EXPECT_NE(m_server->WaitForConnection(60s, connectionsBefore), nullptr);
    // Each letter the server kept is stored and acknowledged.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_server->KeptLetters().empty(); }, 60s))
        << "the server keeps " << m_server->KeptLetters().size() << " letters still";
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(60000), 0);
    std::cout << storedAtTheKill << " of " << kLetters << " letters stored at the kill\n";

    std::map<std::u16string, std::vector<uint64_t>> stored = Stored();
    size_t lost = 0;
    for (int i = 1; i <= kNumbered; ++i) {
        const std::vector<uint64_t>& kept = stored[Numbered(i)];
        lost += kept.empty() ? 1 : 0;
        EXPECT_LE(kept.size(), 1u) << "letter " << i << " stored " << kept.size() << " times";
        if (!kept.empty()) {
            EXPECT_EQ(kept[0], Utc(SecondsOf(i))) << "letter " << i << " not at its moment";
        }
    }
    EXPECT_EQ(lost, 0u) << lost << " of " << kNumbered << " letters lost";
    EXPECT_EQ(stored[kTwice], (std::vector<uint64_t>{Utc(90), Utc(90)}))
        << "two alike of one second are two";
}

INSTANTIATE_TEST_SUITE_P(, ProgramOvtpLetterKill,
                         ::testing::Values(Moment::AtTheFirstAcknowledgement,
                                           Moment::BetweenStoreAndAcknowledgement),
                         [](const ::testing::TestParamInfo<Moment>& info) {
                             return info.param == Moment::AtTheFirstAcknowledgement
                                        ? std::string("AtTheFirstAcknowledgement")
                                        : std::string("BetweenTheStoreAndTheAcknowledgement");
                         });

// A letter alike (sender, second, text) to one stored and acknowledged at
// an earlier login, under an id of its own: a new letter, kept. About 3 s
// under the address sanitizer.
TEST_F(ProgramOvtpLetters, ANewLetterAlikeToOneAcknowledgedIsKept) {
    const auto alike = [](uint64_t id) {
        ov::MimeLetter letter = ov::TextLetter(kAnna, u"ок");
        letter.date = DateOf(90);
        return std::pair<uint64_t, ov::Bytes>{
            id, ov::BuildOfflineLetter(id, ov::BuildMimeLetter(letter))};
    };
    m_server->UpdateScenario([&](ov::Scenario& s) { s.offlineLetters = {alike(3001)}; });
    {
        Program first = Start();
        ASSERT_TRUE(testsupport::WaitUntil([&] { return m_server->KeptLetters().empty(); }, 60s));
        first.Signal(SIGTERM);
        ASSERT_EQ(first.Wait(60000), 0);
    }
    ASSERT_EQ(Stored()[u"ок"].size(), 1u);
    m_server->UpdateScenario([&](ov::Scenario& s) { s.offlineLetters = {alike(3002)}; });
    Program second = Start();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return m_server->KeptLetters().empty(); }, 60s));
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(60000), 0);
    EXPECT_EQ(Stored()[u"ок"], (std::vector<uint64_t>{Utc(90), Utc(90)}));
}

// Letters whose date cannot be read, more than the screens take in a few
// turns: the program is closed as the server reads its first
// acknowledgement, and the close stores the letters it read and no turn
// took; the server sends them again at the next login, those it missed the
// acknowledgement of or had none for. Each is known again by the server's
// id alone, across two such closes, and kept once. About 10 s under the address sanitizer: three
// logins.
TEST_F(ProgramOvtpLetters, LettersWithoutADateAreKeptOnceAcrossCloses) {
    constexpr int kUndated = 120;
    decltype(ov::Scenario::offlineLetters) letters;
    for (int i = 1; i <= kUndated; ++i) {
        ov::MimeLetter letter = ov::TextLetter(kAnna, Numbered(i));
        letter.date = "Mon, 31 Feb 2009 13:45:07 +0300";
        const uint64_t id = 5000 + static_cast<uint64_t>(i);
        letters.push_back({id, ov::BuildOfflineLetter(id, ov::BuildMimeLetter(letter))});
    }
    for (int close = 1; close <= 2; ++close) {
        // The second time as a server that missed the acknowledgements the
        // close wrote: every letter again, those acknowledged included.
        m_server->UpdateScenario([&](ov::Scenario& s) { s.offlineLetters = letters; });
        const size_t ackedBefore = m_server->AcknowledgedLetters().size();
        Program program = Start();
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] { return m_server->AcknowledgedLetters().size() > ackedBefore; }, 60s))
            << "close " << close << ": no letter acknowledged";
        program.Signal(SIGTERM);
        ASSERT_EQ(program.Wait(60000), 0);
        std::cout << "close " << close << ": " << StoredCount() << " stored, "
                  << m_server->KeptLetters().size() << " kept by the server\n";
    }
    // Signed in once more, with whatever the server still keeps.
    const std::shared_ptr<ov::Connection> before = m_server->WaitForLogin("me@velotak.ru", 0ms);
    Program last = Start();
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] {
            const auto login = m_server->WaitForLogin("me@velotak.ru", 0ms);
            return login != nullptr && login != before && m_server->KeptLetters().empty();
        },
        60s))
        << "the server keeps " << m_server->KeptLetters().size() << " letters still";
    last.Signal(SIGTERM);
    EXPECT_EQ(last.Wait(60000), 0);
    std::map<std::u16string, std::vector<uint64_t>> stored = Stored();
    size_t twice = 0;
    for (int i = 1; i <= kUndated; ++i) {
        EXPECT_EQ(stored[Numbered(i)].size(), 1u) << "letter " << i;
        twice += stored[Numbered(i)].size() > 1 ? 1 : 0;
    }
    EXPECT_EQ(twice, 0u) << twice << " of " << kUndated << " letters stored more than once";
}

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps: the "Да" of the box that says changes will not be kept, Анна's row
// in the contact list and its mark of texts unread, and the chat's
// "Отправить".
constexpr programrun::Point kNotKeptYes{120, 268};
constexpr uint32_t kNotKeptYesGreen = 0x44A85E;
constexpr programrun::Point kAnnaRow{120, 80};
constexpr programrun::Point kAnnaUnread{62, 66};
constexpr uint32_t kUnreadMark = 0xF4A522;
constexpr programrun::Point kSend{55, 308};

// While the store keeps only a copy in memory (the data folder read-only, or
// its disk full, at the start) the letters are shown and none is
// acknowledged; the next start with room stores each once and acknowledges
// it. The user's own message, sent once the letters are shown, goes after
// any acknowledgement their turn asked for: once the server has it, an
// acknowledgement would have come.
class ProgramOvtpLettersInMemory : public ProgramOvtpLetters,
                                   public ::testing::WithParamInterface<programrun::Unkept> {};

// About 4 s under the address sanitizer: two starts, in a process with
// mounts of its own; three of the letters.
TEST_P(ProgramOvtpLettersInMemory, TheLettersStayOnTheServerForTheNextStart) {
    if (!testsupport::CanMountFileSystems()) {
        GTEST_SKIP() << "no file system can be mounted here";
    }
    testsupport::RunWithOwnMounts([&] {
        programrun::DataOnItsOwnDisk disk(m_folder.Path());
        ASSERT_TRUE(disk.Mounted());
        programrun::StoreAccount(m_folder.Path(), kProtocolOvtp, u"me@velotak.ru", u"secret");
        constexpr int kKept = 3;
        m_server->UpdateScenario([](ov::Scenario& s) { s.offlineLetters.resize(kKept); });
        ASSERT_TRUE(disk.TakeAway(GetParam()));
        {
            Script script(m_folder);
            script.WaitForColour(kNotKeptYes, kNotKeptYesGreen, 60000).Tap(kNotKeptYes);
            script.WaitForColour(kAnnaUnread, kUnreadMark, 60000);
            script.Tap(kAnnaRow).Wait(1600).Type("Hi Anna").Tap(kSend).Wait(600000);
            Program first = Start(script.Finish("in-memory.txt"));
            ASSERT_TRUE(testsupport::WaitUntil(
                [&] { return !m_server->PacketsWithCode(ov::code::kChatMessage).empty(); }, 70s))
                << "the user's message did not come";
            EXPECT_TRUE(m_server->AcknowledgedLetters().empty())
                << "acknowledged from a copy in memory";
            first.Signal(SIGTERM);
            EXPECT_EQ(first.Wait(60000), 0);
        }
        ASSERT_TRUE(disk.GiveBack(GetParam()));
        Program second = Start();
        EXPECT_TRUE(testsupport::WaitUntil([&] { return m_server->KeptLetters().empty(); }, 60s))
            << "the server keeps " << m_server->KeptLetters().size() << " letters still";
        second.Signal(SIGTERM);
        EXPECT_EQ(second.Wait(60000), 0);
        std::map<std::u16string, std::vector<uint64_t>> stored = Stored();
        for (int i = 1; i <= kKept; ++i) {
            EXPECT_EQ(stored[Numbered(i)], std::vector<uint64_t>{Utc(SecondsOf(i))})
                << "letter " << i;
        }
        TearDown();
    });
}

INSTANTIATE_TEST_SUITE_P(, ProgramOvtpLettersInMemory,
                         ::testing::Values(programrun::Unkept::ReadOnly,
                                           programrun::Unkept::FullDisk),
                         [](const ::testing::TestParamInfo<programrun::Unkept>& info) {
                             return programrun::UnkeptName(info.param);
                         });

// A letter that carries a stranger's authorisation request: killed as the
// server reads the letter's acknowledgement, the program's file holds the
// request already, for the next start to ask. About 2 s under the address
// sanitizer.
TEST_F(ProgramOvtpLetters, ALetterWithARequestIsAcknowledgedOnceTheRequestIsStored) {
    constexpr char16_t kAsker[] = u"ivan@example.ru";
    m_server->UpdateScenario([&](ov::Scenario& s) {
        s.offlineLetters = {
            {4001, ov::BuildOfflineLetter(4001, ov::BuildMimeLetter(ov::AuthRequestLetter(
                                                    kAsker, u"Иван", u"Добавь меня")))}};
    });
    KillAtTheFirstAcknowledgement();
    Program first = Start();
    m_pid = first.Pid();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return m_killed.load(); }, 60s));
    first.Wait(60000);
    StoredDatabase database(m_folder.Path() / "data" / "vqz.dbs");
    ASSERT_TRUE(database.IsOpen());
    EXPECT_EQ(database.Value("SELECT count(*) FROM TbAuthRequests"), "1")
        << "the letter went before its request was stored";
    EXPECT_TRUE(m_server->KeptLetters().empty());
}

}  // namespace
