// Offline texts and a kill: the real program against the fake OSCAR server,
// which keeps the texts an account was sent while off line until the program
// asks it to delete them. Each commit of messages slowed to 300 ms, as on
// slow flash. The program is killed (SIGKILL) 0, 50 or 150 ms after the
// server has handed the batch over, or between its store and the release of
// the batch's keys; started again, it must hold every text exactly once, two
// alike sent in one minute as two, each with the send date its record
// carried as its time. Killed after that release, with the deletion kept from
// the server, it stores the batch a second time and loses none. The link
// lost between the batch's arrival and its store, or the program closed
// right after that release: every text once.
// Then texts alike of the same minute over two sign-ons: a new one is kept
// and shown, whether the history is saved or not; and a start whose store
// keeps only a copy in memory releases nothing, for the next start to keep.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Time.h"
#include "tests/e2e/DataOnItsOwnDisk.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/e2e/StoredAccount.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/OscarRateMeter.h"
#include "tests/support/FullFileSystem.h"

namespace {

namespace peer = peers::oscar;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
using programrun::Point;
using programrun::Program;
using programrun::Script;

constexpr char kContactUin[] = "222222";
constexpr char16_t kContact[] = u"222222";
// As the last round measured it: 60 texts of 6,000 bytes.
constexpr int kNumbered = 58;
constexpr std::size_t kTextBytes = 6000;
constexpr char kTwice[] = "Twice in one minute";
constexpr const char* kSlowCommitMs = "300";
constexpr const char* kSlowerCommitMs = "1000";

std::string Numbered(int number) {
    return programrun::Numbered("Offline", number, kTextBytes);
}

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// Text i was sent at 08:00 plus i minutes, the two alike at 09:30.
peer::SendDate DateOf(int number) {
    return {2026, 12, 14, static_cast<uint8_t>(8 + number / 60), static_cast<uint8_t>(number % 60)};
}

uint64_t Utc(peer::SendDate date) {
    platform::SYSTEMTIME t{date.year, date.month, 0, date.day, date.hour, date.minute, 0, 0};
    platform::FILETIME ft{};
    platform::SystemTimeToFileTime(&t, &ft);
    return platform::FileTimeToUInt64(ft);
}

std::vector<peer::OfflineMessage> StoredOnTheServer() {
    std::vector<peer::OfflineMessage> messages;
    for (int i = 1; i <= kNumbered; ++i) {
        messages.push_back({kContactUin, Numbered(i), 1, 0, DateOf(i)});
    }
    messages.push_back({kContactUin, kTwice, 1, 0, DateOf(90)});
    messages.push_back({kContactUin, kTwice, 1, 0, DateOf(90)});
    return messages;
}

// When the kill comes: as the server has sent the batch's end (its request
// read and answered), and that long after; once the program has stored the
// batch, before it released the batch's keys (its commits slowed to a second
// for that, so that the test sees the file between the two); or once it has
// asked for the deletion, which the kill keeps from the server.
enum class Moment { AfterTheBatch, BetweenStoreAndRelease, AfterTheRelease };
struct KillCase {
    const char* name;
    Moment moment;
    int delayMs;
    // Copies of each text after the second run: one, or two where the kill
    // came after the release (never none).
    size_t copies = 1;
};

bool IsOfflineRequest(const peer::RecordedSnac& s) {
    if (s.family != 0x0015 || s.subtype != 0x0002) {
        return false;
    }
    const auto request = peer::ReadMetaRequest(s.data);
    return request && request->type == 0x003C;
}

// The batch's tests: the program with its commits slowed, and what its file
// and the server hold.
class ProgramIcqOfflineBatch : public programrun::ProgramIcqTest {
protected:
    Program StartSlow(const char* commitMs = kSlowCommitMs) {
        Script script(m_folder);
        script.Wait(600000);
        return Start(script.Finish("offline.txt"), {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", commitMs}});
    }
    // Keys the program's file keeps of messages not released.
    int KeptKeys() {
        programrun::StoredDatabase database = Database();
        return database.IsOpen()
                   ? std::atoi(database.Value("SELECT count(*) FROM TbOfflineKeys").c_str())
                   : 0;
    }
    size_t Deletions(uint64_t after = 0) {
        size_t deletions = 0;
        for (const auto& snac : m_server->SnacsOf(0x0015, 0x0002)) {
            deletions += snac.connection > after && programrun::IsOfflineDeletion(snac) ? 1 : 0;
        }
        return deletions;
    }
    uint64_t LastConnection() {
        const auto connections = m_server->Connections();
        return connections.empty() ? 0 : connections.back().id;
    }
    // Each numbered text, and the two alike, stored `copies` times, none lost.
    void ExpectEveryText(size_t copies) {
        std::map<std::u16string, std::vector<uint64_t>> times;
        for (const auto& message : Database().Messages()) {
            if (message.from == kContact) {
                times[message.text].push_back(message.time);
            }
        }
        int lost = 0;
        for (int i = 1; i <= kNumbered; ++i) {
            const std::vector<uint64_t>& kept = times[Wide(Numbered(i))];
            lost += kept.empty() ? 1 : 0;
            EXPECT_LE(kept.size(), copies) << "text " << i << " stored " << kept.size() << " times";
            if (!kept.empty()) {
                EXPECT_EQ(kept[0], Utc(DateOf(i))) << "text " << i << " without its send date";
            }
        }
        EXPECT_EQ(lost, 0) << lost << " of " << kNumbered << " texts lost";
        EXPECT_EQ(times[Wide(kTwice)], std::vector<uint64_t>(2 * copies, Utc(DateOf(90))))
            << "two alike in one minute are two";
    }
};

class ProgramIcqOfflineKill : public ProgramIcqOfflineBatch,
                              public ::testing::WithParamInterface<KillCase> {
protected:
    // The kill from the server's own thread, right after it answered the
    // first connection's request for its stored messages; armed before the
    // program starts, which gives the pid.
    void KillAfterTheBatch(int delayMs) {
        m_server->UpdateScenario([this, delayMs](peer::Scenario& s) {
            s.onSnac = [this, delayMs](peer::FakeOscarServer&, const peer::RecordedSnac& snac) {
                if (m_killed.load() || !IsOfflineRequest(snac)) {
                    return;
                }
                // The program asked: it has been started, its pid is known.
                while (m_pid.load() == 0) {
                    std::this_thread::yield();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
                m_killed = kill(m_pid.load(), SIGKILL) == 0;
            };
        });
    }

    std::atomic<bool> m_killed{false};
    std::atomic<pid_t> m_pid{0};
};

// About 10 s each under the address sanitizer: two sign-ins, the kill and
// the texts stored on the second run.
TEST_P(ProgramIcqOfflineKill, EveryOfflineTextIsKeptOnceWithItsDate) {
    const KillCase& c = GetParam();
    peer::Scenario scenario = programrun::OneAccountListing({programrun::Katya()});
    scenario.offlineMessages = StoredOnTheServer();
    StartServer(std::move(scenario));
    if (c.moment == Moment::AfterTheBatch) {
        KillAfterTheBatch(c.delayMs);
    }
    Program first =
        StartSlow(c.moment == Moment::BetweenStoreAndRelease ? kSlowerCommitMs : kSlowCommitMs);
    m_pid = first.Pid();
    if (c.moment == Moment::AfterTheBatch) {
        ASSERT_TRUE(m_server->WaitUntil([&] { return m_killed.load(); }, 60s));
    } else if (c.moment == Moment::BetweenStoreAndRelease) {
        // Stored with its keys, which the release has not taken yet: the
        // program is stopped there, and killed once the file shows it so.
        ASSERT_TRUE(m_server->WaitUntil(
            [&] { return StoredFrom(kContactUin) >= kNumbered + 2 && KeptKeys() > 0; }, 60s))
            << StoredFrom(kContactUin) << " stored, " << KeptKeys() << " keys";
        first.Signal(SIGSTOP);
        ASSERT_EQ(KeptKeys(), kNumbered + 2) << "stopped after the release";
        ASSERT_EQ(Deletions(), 0u);
        first.Signal(SIGKILL);
    } else {
        // Released and asked to delete: the kill keeps the deletion from the
        // server, which hands the batch over again.
        ASSERT_TRUE(m_server->WaitUntil(
            [&] { return Deletions() > 0 && StoredFrom(kContactUin) >= kNumbered + 2; }, 60s))
            << StoredFrom(kContactUin) << " stored, " << Deletions() << " deletions";
        first.Signal(SIGKILL);
        m_server->UpdateScenario(
            [](peer::Scenario& s) { s.offlineMessages = StoredOnTheServer(); });
    }
    first.Wait(60000);
    const int storedAtTheKill = StoredFrom(kContactUin);
    const uint64_t firstConnection = LastConnection();

    Program second = StartSlow();
    // Kept, and released: the server deletes them then.
    EXPECT_TRUE(m_server->WaitUntil([&] { return Deletions(firstConnection) == 1; }, 60s))
        << "the second run did not ask for the deletion";
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(60000), 0);
    std::cout << c.name << ": " << storedAtTheKill << " of " << kNumbered + 2
              << " stored at the kill\n";
    ExpectEveryText(c.copies);
    EXPECT_EQ(KeptKeys(), 0) << "keys left after the batch was released";
}

INSTANTIATE_TEST_SUITE_P(
    , ProgramIcqOfflineKill,
    ::testing::Values(KillCase{"AsTheBatchIsHandedOver", Moment::AfterTheBatch, 0},
                      KillCase{"50MsAfterTheBatch", Moment::AfterTheBatch, 50},
                      KillCase{"150MsAfterTheBatch", Moment::AfterTheBatch, 150},
                      KillCase{"BetweenTheStoreAndTheRelease", Moment::BetweenStoreAndRelease, 0},
                      KillCase{"AfterTheReleaseASecondCopy", Moment::AfterTheRelease, 0, 2}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

// The batch cut off from its deletion without a kill: the link lost between
// its arrival and its store (its commits slowed to a second), or the program
// closed right after it let go of the batch's keys, while the deletion waits
// for its pace (the server's rate class for it holds each such request three
// seconds behind the one before). Either way the next start holds every text
// once: the keys are kept while the deletion cannot go, and the close writes
// a deletion it owes.
enum class Cut { LinkLostBeforeTheStore, CloseRightAfterTheRelease };

class ProgramIcqOfflineCut : public ProgramIcqOfflineBatch,
                             public ::testing::WithParamInterface<Cut> {
protected:
    // The first connection goes as the server has handed the batch over.
    void DropAfterTheBatch() {
        m_server->UpdateScenario([this](peer::Scenario& s) {
            s.onSnac = [this](peer::FakeOscarServer& server, const peer::RecordedSnac& snac) {
                if (m_dropped.load() != 0 || !IsOfflineRequest(snac)) {
                    return;
                }
                m_dropped = server.Drop(snac.connection) ? snac.connection : 0;
            };
        });
    }
    // Requests to the information service (the stored messages' fetch and
    // deletion) in a class of their own that paces each far behind the one
    // before; no line of it is ever crossed.
    static void PaceTheDeletion(peer::Scenario& s) {
        const peer::RateClassLevels own{2, 1, 5000, 0, 0, 0, 6000, 6000};
        s.rateReply =
            peer::RateReply(peer::kPublicRateClass, s.serviceFamilies, own, {{0x0015, 0x0002}});
    }

    std::atomic<uint64_t> m_dropped{0};
};

// About 8 s each under the address sanitizer: two sign-ins, the texts stored
// on the first, and the close's paced deletion.
TEST_P(ProgramIcqOfflineCut, EveryOfflineTextIsKeptOnce) {
    peer::Scenario scenario = programrun::OneAccountListing({programrun::Katya()});
    scenario.offlineMessages = StoredOnTheServer();
    if (GetParam() == Cut::CloseRightAfterTheRelease) {
        PaceTheDeletion(scenario);
    }
    StartServer(std::move(scenario));
    if (GetParam() == Cut::LinkLostBeforeTheStore) {
        DropAfterTheBatch();
    }
    Program first =
        StartSlow(GetParam() == Cut::LinkLostBeforeTheStore ? kSlowerCommitMs : kSlowCommitMs);
    if (GetParam() == Cut::LinkLostBeforeTheStore) {
        ASSERT_TRUE(m_server->WaitUntil(
            [&] { return m_dropped.load() != 0 && StoredFrom(kContactUin) >= kNumbered + 2; }, 60s))
            << StoredFrom(kContactUin) << " stored";
    } else {
        // Stored, and its keys let go of: the deletion is on its way.
        ASSERT_TRUE(m_server->WaitUntil(
            [&] { return StoredFrom(kContactUin) >= kNumbered + 2 && KeptKeys() == 0; }, 60s))
            << StoredFrom(kContactUin) << " stored, " << KeptKeys() << " keys";
        std::cout << Deletions() << " deletions read before the close\n";
    }
    first.Signal(SIGTERM);
    EXPECT_EQ(first.Wait(60000), 0);
    if (GetParam() == Cut::LinkLostBeforeTheStore) {
        EXPECT_EQ(KeptKeys(), kNumbered + 2) << "released while the deletion could not go";
        EXPECT_EQ(Deletions(), 0u);
    } else {
        EXPECT_EQ(Deletions(), 1u) << "closed with the deletion unsent";
    }
    const uint64_t firstConnection = LastConnection();

    Program second = StartSlow();
    if (GetParam() == Cut::LinkLostBeforeTheStore) {
        // The batch again, known by its keys, and released now.
        EXPECT_TRUE(m_server->WaitUntil([&] { return Deletions(firstConnection) == 1; }, 60s))
            << "the second run did not ask for the deletion";
    } else {
        ASSERT_TRUE(WaitForReadyClient(60000));
    }
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(60000), 0);
    ExpectEveryText(1);
    EXPECT_EQ(KeptKeys(), 0) << "keys left after the batch was released";
}

INSTANTIATE_TEST_SUITE_P(, ProgramIcqOfflineCut,
                         ::testing::Values(Cut::LinkLostBeforeTheStore,
                                           Cut::CloseRightAfterTheRelease),
                         [](const ::testing::TestParamInfo<Cut>& info) {
                             return std::string(info.param == Cut::LinkLostBeforeTheStore
                                                    ? "LinkLostBeforeTheStore"
                                                    : "CloseRightAfterTheRelease");
                         });

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps: Катя's row in the contact list, its mark of texts unread, and the
// chat's "Отправить".
constexpr Point kKatyaRow{120, 80};
constexpr Point kKatyaUnread{62, 66};
constexpr Point kSend{55, 308};
constexpr uint32_t kUnreadMark = 0xF4A522;
// The "Да" of the box that says changes will not be kept.
constexpr Point kNotKeptYes{120, 268};
constexpr uint32_t kNotKeptYesGreen = 0x44A85E;

// What the batch tests read: the server's deletions, and the texts from
// Катя the program's file holds, with their times.
class ProgramIcqOffline : public programrun::ProgramIcqTest {
protected:
    size_t Deletions() {
        size_t deletions = 0;
        for (const auto& snac : m_server->SnacsOf(0x0015, 0x0002)) {
            deletions += programrun::IsOfflineDeletion(snac) ? 1 : 0;
        }
        return deletions;
    }
    std::vector<uint64_t> Stored(const std::u16string& text) {
        std::vector<uint64_t> times;
        for (const auto& message : Database().Messages()) {
            if (message.from == kContact && message.text == text) {
                times.push_back(message.time);
            }
        }
        return times;
    }
};

// Texts alike over two sign-ons: the sender repeats a short text in one
// minute, the first handed over and released at one sign-on, the second
// kept by the server for the next. With the history saved both are kept;
// with saving turned off after the first, the second is still shown.
class ProgramIcqOfflineAlike : public ProgramIcqOffline,
                               public ::testing::WithParamInterface<bool> {
protected:
    bool Saving() const { return GetParam(); }
};

// About 3 s under the address sanitizer: two starts.
TEST_P(ProgramIcqOfflineAlike, ANewTextAlikeToOneReleasedIsKeptAndShown) {
    const peer::OfflineMessage alike{kContactUin, "ок", 1, 0, DateOf(90)};
    peer::Scenario scenario = programrun::OneAccountListing({programrun::Katya()});
    scenario.offlineMessages = {alike};
    StartServer(std::move(scenario));
    {
        Script script(m_folder);
        script.Wait(600000);
        Program first = Start(script.Finish("first.txt"));
        ASSERT_TRUE(
            m_server->WaitUntil([&] { return Deletions() == 1 && Stored(u"ок").size() == 1; }, 60s))
            << Deletions() << " deletions, " << Stored(u"ок").size() << " stored";
        first.Signal(SIGTERM);
        ASSERT_EQ(first.Wait(60000), 0);
    }
    if (!Saving()) {
        programrun::StoreSaveHistory(m_folder.Path(), false);
    }
    // Sent in the same minute while the program was closed.
    m_server->UpdateScenario([&](peer::Scenario& s) { s.offlineMessages = {alike}; });
    Script script(m_folder);
    script.WaitForColour(kKatyaUnread, kUnreadMark, 60000);
    const fs::path shown = script.Dump("shown");
    script.Wait(600000);
    Program second = Start(script.Finish("second.txt"));
    EXPECT_TRUE(second.WaitForLine("dumped " + shown.string(), 70000))
        << "the new text is not shown";
    EXPECT_TRUE(m_server->WaitUntil([&] { return Deletions() == 2; }, 60s))
        << "the second batch was not released";
    second.Signal(SIGTERM);
    EXPECT_EQ(second.Wait(60000), 0);
    EXPECT_EQ(Stored(u"ок"), std::vector<uint64_t>(Saving() ? 2 : 1, Utc(DateOf(90))));
}

// While the store keeps only a copy in memory (the data folder read-only, or
// its disk full, at the start) the batch is shown and stays on the server;
// the next start with room stores it once and releases it. The user's own
// message, sent once the batch is shown, goes after anything the batch's
// turn asked the session to send: once the server has it, a release would
// have come.
class ProgramIcqOfflineInMemory : public ProgramIcqOffline,
                                  public ::testing::WithParamInterface<programrun::Unkept> {};

// About 5 s under the address sanitizer: two starts, in a process with
// mounts of its own.
TEST_P(ProgramIcqOfflineInMemory, TheBatchStaysOnTheServerForTheNextStart) {
    if (!testsupport::CanMountFileSystems()) {
        GTEST_SKIP() << "no file system can be mounted here";
    }
    testsupport::RunWithOwnMounts([&] {
        programrun::DataOnItsOwnDisk disk(m_folder.Path());
        ASSERT_TRUE(disk.Mounted());
        peer::Scenario scenario = programrun::OneAccountListing({programrun::Katya()});
        scenario.offlineMessages = {{kContactUin, "первое", 1, 0, DateOf(1)},
                                    {kContactUin, "второе", 1, 0, DateOf(2)}};
        StartServer(std::move(scenario));
        ASSERT_TRUE(disk.TakeAway(GetParam()));
        {
            Script script(m_folder);
            // The box that says nothing will be kept goes first.
            script.WaitForColour(kNotKeptYes, kNotKeptYesGreen, 60000).Tap(kNotKeptYes);
            script.WaitForColour(kKatyaUnread, kUnreadMark, 60000);
            script.Tap(kKatyaRow).Wait(1600).Type("Hi Katya").Tap(kSend).Wait(600000);
            Program first = Start(script.Finish("in-memory.txt"));
            ASSERT_TRUE(m_server->WaitForSnac(0x0004, 0x0006, 70s).has_value())
                << "the user's message did not come";
            EXPECT_EQ(Deletions(), 0u) << "released from a copy in memory";
            first.Signal(SIGTERM);
            EXPECT_EQ(first.Wait(60000), 0);
        }
        ASSERT_TRUE(disk.GiveBack(GetParam()));
        Script script(m_folder);
        script.Wait(600000);
        Program second = Start(script.Finish("with-room.txt"));
        EXPECT_TRUE(m_server->WaitUntil([&] { return Deletions() == 1; }, 60s))
            << "the batch did not come again, or was not released";
        second.Signal(SIGTERM);
        EXPECT_EQ(second.Wait(60000), 0);
        EXPECT_EQ(Stored(u"первое"), std::vector<uint64_t>{Utc(DateOf(1))});
        EXPECT_EQ(Stored(u"второе"), std::vector<uint64_t>{Utc(DateOf(2))});
        TearDown();
    });
}

// The data folder on a disk of 2 MiB: the batch of long texts (some 700 KB
// as the file keeps them) is stored, released and its keys gone, each key
// holding a digest of its text and not the text again. Then the disk is
// full, and every start on it says so, not only the first.
// About 8 s under the address sanitizer: three starts, in a process with
// mounts of its own.
TEST_F(ProgramIcqOfflineBatch, OnASmallDiskTheBatchIsReleasedAndEveryFullStartIsTold) {
    if (!testsupport::CanMountFileSystems()) {
        GTEST_SKIP() << "no file system can be mounted here";
    }
    testsupport::RunWithOwnMounts([&] {
        programrun::DataOnItsOwnDisk disk(m_folder.Path(), 2u << 20);
        ASSERT_TRUE(disk.Mounted());
        peer::Scenario scenario = programrun::OneAccountListing({programrun::Katya()});
        scenario.offlineMessages = StoredOnTheServer();
        StartServer(std::move(scenario));
        {
            Program first = StartSlow();
            EXPECT_TRUE(m_server->WaitUntil([&] { return Deletions() == 1; }, 60s))
                << StoredFrom(kContactUin) << " stored, " << KeptKeys() << " keys, not released";
            first.Signal(SIGTERM);
            EXPECT_EQ(first.Wait(60000), 0);
        }
        ExpectEveryText(1);
        EXPECT_EQ(KeptKeys(), 0) << "keys left after the batch was released";

        ASSERT_TRUE(disk.TakeAway(programrun::Unkept::FullDisk));
        for (int start = 1; start <= 2; ++start) {
            Script script(m_folder);
            script.WaitForColour(kNotKeptYes, kNotKeptYesGreen, 60000);
            const fs::path told = script.Dump("told");
            script.Wait(600000);
            Program full = Start(script.Finish("full.txt"));
            EXPECT_TRUE(full.WaitForLine("dumped " + told.string(), 70000))
                << "start " << start << " on the full disk told nothing";
            full.Signal(SIGTERM);
            EXPECT_EQ(full.Wait(60000), 0);
        }
        TearDown();
    });
}

INSTANTIATE_TEST_SUITE_P(, ProgramIcqOfflineInMemory,
                         ::testing::Values(programrun::Unkept::ReadOnly,
                                           programrun::Unkept::FullDisk),
                         [](const ::testing::TestParamInfo<programrun::Unkept>& info) {
                             return programrun::UnkeptName(info.param);
                         });

INSTANTIATE_TEST_SUITE_P(, ProgramIcqOfflineAlike, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "HistorySaved" : "HistoryNotSaved");
                         });

}  // namespace
