// Offline texts and a kill: the real program against the fake OSCAR server,
// which keeps the texts an account was sent while off line until the program
// asks it to delete them. Each commit of messages slowed to 300 ms, as on
// slow flash. The program is killed (SIGKILL) 0, 50 or 150 ms after the
// server has handed the batch over, or between its store and its deletion
// (the deletion then never reaches the server); started again, it must hold
// every text exactly once, two alike sent in one minute as two, each with
// the send date its record carried as its time.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <iostream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/Time.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramIcqFixture.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"

namespace {

namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::Program;
using programrun::Script;

constexpr char kContactUin[] = "222222";
constexpr char16_t kContact[] = u"222222";
// As the last round measured it: 60 texts of 6,000 bytes.
constexpr int kNumbered = 58;
constexpr std::size_t kTextBytes = 6000;
constexpr char kTwice[] = "Twice in one minute";
constexpr const char* kSlowCommitMs = "300";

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
// read and answered), and that long after; or once the program has stored
// the batch and asked for its deletion, which the kill keeps from the server.
enum class Moment { AfterTheBatch, BetweenStoreAndDeletion };
struct KillCase {
    const char* name;
    Moment moment;
    int delayMs;
};

bool IsOfflineRequest(const peer::RecordedSnac& s) {
    if (s.family != 0x0015 || s.subtype != 0x0002) {
        return false;
    }
    const auto request = peer::ReadMetaRequest(s.data);
    return request && request->type == 0x003C;
}

class ProgramIcqOfflineKill : public programrun::ProgramIcqTest,
                              public ::testing::WithParamInterface<KillCase> {
protected:
    Program StartSlow() {
        Script script(m_folder);
        script.Wait(600000);
        return Start(script.Finish("offline.txt"),
                     {{"VELOTAK_SLOW_MESSAGE_COMMIT_MS", kSlowCommitMs}});
    }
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
    Program first = StartSlow();
    m_pid = first.Pid();
    if (c.moment == Moment::AfterTheBatch) {
        ASSERT_TRUE(m_server->WaitUntil([&] { return m_killed.load(); }, 60s));
    } else {
        // Stored and asked to delete: the kill keeps the deletion from the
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
        EXPECT_LE(kept.size(), 1u) << "text " << i << " stored " << kept.size() << " times";
        if (!kept.empty()) {
            EXPECT_EQ(kept[0], Utc(DateOf(i))) << "text " << i << " without its send date";
        }
    }
    EXPECT_EQ(lost, 0) << lost << " of " << kNumbered << " texts lost";
    EXPECT_EQ(times[Wide(kTwice)], (std::vector<uint64_t>{Utc(DateOf(90)), Utc(DateOf(90))}))
        << "two alike in one minute are two";
}

INSTANTIATE_TEST_SUITE_P(
    , ProgramIcqOfflineKill,
    ::testing::Values(KillCase{"AsTheBatchIsHandedOver", Moment::AfterTheBatch, 0},
                      KillCase{"50MsAfterTheBatch", Moment::AfterTheBatch, 50},
                      KillCase{"150MsAfterTheBatch", Moment::AfterTheBatch, 150},
                      KillCase{"BetweenTheStoreAndTheDeletion", Moment::BetweenStoreAndDeletion,
                               0}),
    [](const ::testing::TestParamInfo<KillCase>& info) { return std::string(info.param.name); });

}  // namespace
