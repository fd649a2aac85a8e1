// The real program killed with SIGKILL at random moments of what a user
// does with it beside the demo network: the first start and the account it
// makes, signing in, saving options and the account, and a chat with the
// echo contact; restarted in the same program folder after each kill. After
// every kill the database passes its full check, the account and its sealed
// password are there, and no message that left the program or was shown on
// screen is missing from the history or kept twice. Every restart reaches
// the contact list. "Shown" is what the script's dumps caught between loop
// turns: a received message's row is presented just before its commit in
// the same turn, and a kill between the two loses it as a kill just before
// the present would.
//
// It runs VELOTAK_KILL_SECONDS (default 15) of kills, then one run to the
// end; VELOTAK_KILL_SEED replays the moments of an earlier run (each run
// prints its seed). It takes about half a minute, not ten seconds: one run
// of the program spends some seven seconds in its script's own waits for
// screens, two sign-ins and the echo's answers, and fifteen seconds of kills
// are three or four runs, enough for each kind of moment to come once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "imcore/storage/CSecretBox.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tools/localnet/DemoNetwork.h"

namespace {

namespace fs = std::filesystem;
using programrun::kSignedInGreen;
using programrun::Picture;
using programrun::Point;
using programrun::Program;
using programrun::ProgramFolder;
using programrun::ReadPpm;
using programrun::Script;
using programrun::StoredDatabase;
using Clock = std::chrono::steady_clock;

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kWelcomeContinue{130, 227};
constexpr Point kLoginBox{120, 61};
constexpr Point kPasswordBox{120, 146};
constexpr Point kSaveAccount{55, 302};  // "Сохранить" of the account screen
constexpr Point kConnectNow{40, 285};  // "Да" under "Подключиться к сети сейчас?"
// The authorisation request that comes at every sign-in: its "Нет".
constexpr Point kAskerNo{200, 285};
constexpr Point kAskerNoMark{200, 270};
constexpr uint32_t kAskerNoRed = 0xCF4840;
// The account's button on the status bar, green once signed in, unveiled.
constexpr Point kAccountButton{12, 12};
constexpr Point kAvatarSwitch{196, 12};
constexpr Point kOnlineOnlySwitch{218, 12};
constexpr Point kAccountManager{40, 12};
constexpr Point kEditAccount{57, 142};    // "Изменить..."
constexpr Point kCloseManager{120, 292};  // the manager's "Сохранить"
// "Эхо" in the list once the avatars are off (the fifth row of "Друзья").
constexpr Point kEchoRow{120, 176};
constexpr Point kSend{55, 308};
// The chat's message list: each message starts with a mark, blue for one
// sent, green for one received.
constexpr int kHistoryTop = 48;
constexpr int kHistoryBottom = 128;
constexpr int kHistoryRight = 225;
constexpr uint32_t kSentMark = 0x2F7FD1;
constexpr uint32_t kReceivedMark = 0x2FA84F;

// Room for the sanitizer build on a busy machine.
constexpr int kSignInMs = 30000;
constexpr int kBoxMs = 10000;
constexpr int kScreenMs = 600;
constexpr int kReplyMs = 100;  // the echo's delay on this network
constexpr int kMessagesPerRun = 4;

const std::string kLogin = "newuser";
const std::u16string kAccount = u"newuser@velotak.ru";
const std::string kPassword = "parol123";
const std::u16string kEcho = u"echo@velotak.demo";

std::string Text(int run, int k) {
    return "kill-" + std::to_string(run) + "-" + std::to_string(k);
}

std::u16string Wide(const std::string& ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// When a run is killed.
enum class Moment {
    AnyTime,       // at a random time from its start
    AfterTheList,  // at a random time after it showed the contact list
    AtAReceipt,    // as the network logs a message of it as received
};

// The colour of the lowest mark in the chat's message list, 0 for none.
uint32_t LowestMark(const Picture& chat) {
    for (int y = std::min(kHistoryBottom, chat.height) - 1; y >= kHistoryTop; --y) {
        for (int x = 0; x < kHistoryRight && x < chat.width; ++x) {
            const uint32_t colour = chat.At(x, y);
            if (colour == kSentMark || colour == kReceivedMark) {
                return colour;
            }
        }
    }
    return 0;
}

class ProgramCrash : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_network.Start());
        const char* seed = std::getenv("VELOTAK_KILL_SEED");
        m_seed = seed != nullptr ? static_cast<uint32_t>(std::strtoul(seed, nullptr, 10))
                                 : std::random_device{}();
        const char* seconds = std::getenv("VELOTAK_KILL_SECONDS");
        m_budget = std::chrono::seconds(seconds != nullptr ? std::atoi(seconds) : 15);
        std::printf("kill test: seed %u, %lld s of kills\n", m_seed,
                    static_cast<long long>(m_budget.count()));
        m_random.seed(m_seed);
    }

    // The script of one run: the first start makes the account when none is
    // stored; then sign-in, the options, the account saved again, and the
    // chat. Each picture it dumps names the run.
    std::string MakeScript(int run, bool accountStored, bool avatarsShown) {
        Script script(m_folder);
        if (!accountStored) {
            script.Tap(kWelcomeContinue).Wait(kScreenMs).Tap(kLoginBox).Type(kLogin);
            script.Tap(kPasswordBox).Type(kPassword);
            script.Tap(kSaveAccount).Wait(kScreenMs).Tap(kConnectNow);
        }
        DeclineTheAsker(script, kSignInMs);
        script.WaitForColour(kAccountButton, kSignedInGreen, kBoxMs);
        script.Dump(ListDump(run));
        if (avatarsShown) {
            script.Tap(kAvatarSwitch).Wait(kScreenMs);
        }
        script.Tap(kOnlineOnlySwitch).Wait(kScreenMs);
        // The account saved as it is: the session signs in again.
        script.Tap(kAccountManager).Wait(kScreenMs).Tap(kEditAccount).Wait(kScreenMs);
        script.Tap(kSaveAccount);
        DeclineTheAsker(script, kSignInMs);
        script.Tap(kCloseManager).Wait(kScreenMs);
        script.WaitForColour(kAccountButton, kSignedInGreen, kBoxMs);
        script.Tap(kEchoRow).Wait(kScreenMs);
        for (int k = 1; k <= kMessagesPerRun; ++k) {
            script.Type(Text(run, k)).Wait(100).Tap(kSend).Wait(100);
            script.Dump(ChatDump(run, k, 'a'));
            script.Wait(kReplyMs * 3);
            script.Dump(ChatDump(run, k, 'b'));
        }
        return script.Finish("run-" + std::to_string(run) + ".txt");
    }

    static void DeclineTheAsker(Script& script, int ms) {
        script.WaitForColour(kAskerNoMark, kAskerNoRed, ms).Tap(kAskerNo).Wait(300);
    }
    static std::string ListDump(int run) { return "list-" + std::to_string(run); }
    static std::string ChatDump(int run, int k, char when) {
        return "chat-" + std::to_string(run) + "-" + std::to_string(k) + when;
    }
    std::string DumpedLine(const std::string& name) const {
        return "dumped " + (m_folder.Path() / (name + ".ppm")).string();
    }

    // One run of the program, killed at the moment given (or, for the last
    // run, played to its end).
    void RunOnce(int run, Moment moment, bool killed) {
        const std::string script = MakeScript(run, m_accountStored, m_avatarsShown);
        {
            std::lock_guard lock(m_mutex);
            m_killAtReceipt = moment == Moment::AtAReceipt && killed
                                  ? std::uniform_int_distribution<int>(1, kMessagesPerRun)(m_random)
                                  : 0;
        }
        Program program(m_folder.Path(), Settings(script));
        ASSERT_TRUE(program.Started());
        {
            std::lock_guard lock(m_mutex);
            m_pid = program.Pid();
        }
        if (!killed) {
            EXPECT_EQ(program.Wait(180000), 0) << "run " << run;
            EXPECT_TRUE(Reached(program, run)) << "run " << run << " showed no contact list";
        } else if (moment == Moment::AnyTime) {
            Pump(program, std::uniform_int_distribution<int>(0, 8000)(m_random));
        } else {
            EXPECT_TRUE(program.WaitForLine(DumpedLine(ListDump(run)), kSignInMs * 2))
                << "run " << run << " showed no contact list";
            if (moment == Moment::AfterTheList) {
                Pump(program, std::uniform_int_distribution<int>(0, 6000)(m_random));
            } else {
                Pump(program, kSignInMs * 2);  // the network kills it
            }
        }
        {
            // No kill from the network's thread once the process may be gone.
            std::lock_guard lock(m_mutex);
            m_killAtReceipt = 0;
            m_pid = 0;
        }
        program.Signal(SIGKILL);
        const int code = program.Wait(30000);
        // A script that could not go on ends the program with 3 before any kill.
        EXPECT_NE(code, 3) << "run " << run << " lost its way: " << LastLines(program);
        CheckStored(run, program.Lines());
    }

    // Keeps the program's output flowing for ms, or until it ends.
    static void Pump(Program& program, int ms) { program.WaitForLine("(no such line)", ms); }
    bool Reached(Program& program, int run) const {
        return std::count(program.Lines().begin(), program.Lines().end(),
                          DumpedLine(ListDump(run))) == 1;
    }
    static std::string LastLines(const Program& program) {
        std::string text;
        for (const std::string& line : program.Lines()) {
            text += line + "; ";
        }
        return text;
    }

    std::map<std::string, std::string> Settings(const std::string& script) const {
        return {
            {"VELOTAK_TEST_SCRIPT", script},
            {"VELOTAK_SCREEN", "240x320"},
            {"VELOTAK_OVTP_REDIRECT_HOST", "127.0.0.1"},
            {"VELOTAK_OVTP_REDIRECT_PORTS", std::to_string(m_network.redirectPort())},
            {"VELOTAK_ICQ_LOGIN_SERVERS", "127.0.0.1:" + std::to_string(m_network.icqLoginPort())}};
    }

    // What the program kept, read from a copy of its files as they were at
    // the kill (opening the copy lets SQLite finish what the kill cut off,
    // as the next start would, without touching what the next start sees).
    void CheckStored(int run, const std::vector<std::string>& lines) {
        SCOPED_TRACE("after run " + std::to_string(run) + ", seed " + std::to_string(m_seed));
        const fs::path copy = m_folder.Path() / ("check-" + std::to_string(run));
        fs::create_directories(copy);
        for (const char* name : {"vqz.dbs", "vqz.dbs-wal", "vqz.dbs-shm", "vqz.key"}) {
            const fs::path file = m_folder.Path() / "data" / name;
            if (fs::exists(file)) {
                fs::copy_file(file, copy / name);
            }
        }
        if (!fs::exists(copy / "vqz.dbs")) {
            // Killed before its first start made the file: nothing was kept yet.
            EXPECT_FALSE(m_accountStored);
            EXPECT_TRUE(Received().empty());
            fs::remove_all(copy);
            return;
        }
        {
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open((copy / "vqz.dbs").c_str(), &db), SQLITE_OK);
            sqlite3_close(db);
        }
        StoredDatabase db(copy / "vqz.dbs");
        ASSERT_TRUE(db.IsOpen());
        EXPECT_EQ(db.Value("PRAGMA integrity_check"), "ok");
        if (db.Value("SELECT count(*) FROM sqlite_master WHERE name = 'TbLogin'") == "0") {
            // Killed after the file was made but before its tables were
            // committed (they are made in one transaction): nothing kept yet.
            EXPECT_FALSE(m_accountStored);
            EXPECT_TRUE(Received().empty());
            fs::remove_all(copy);
            return;
        }
        CheckAccount(db, copy / "vqz.key");
        m_avatarsShown = db.Value("SELECT fShowAvatar FROM TbSettings") != "0";
        CheckMessages(run, db.Messages(), lines);
        fs::remove_all(copy);
    }

    // Once stored, the account stays, with the password it was given.
    void CheckAccount(StoredDatabase& db, const fs::path& key) {
        const auto logins = db.Logins();
        if (logins.empty()) {
            EXPECT_FALSE(m_accountStored) << "the account is gone";
            return;
        }
        m_accountStored = true;
        ASSERT_EQ(logins.size(), 1u);
        EXPECT_EQ(logins[0].login, kAccount);
        EXPECT_EQ(logins[0].savePassword, 1);
        ASSERT_TRUE(fs::exists(key)) << "the key of the stored password is gone";
        CSecretBox box;
        ASSERT_TRUE(box.LoadOrCreate(key.string()));
        const auto password = box.Unseal(logins[0].password.data(), logins[0].password.size());
        ASSERT_TRUE(password.has_value()) << "the stored password cannot be read";
        EXPECT_EQ(*password, Wide(kPassword));
    }

    // What left the program (the network logged it) and what was shown is
    // kept, each once; nothing is kept that did neither.
    void CheckMessages(int run, const std::vector<StoredDatabase::Message>& stored,
                       const std::vector<std::string>& lines) {
        std::map<std::u16string, int> sent;
        std::map<std::u16string, int> answers;
        for (const auto& message : stored) {
            if (message.from == kAccount && message.to == kEcho) {
                ++sent[message.text];
            } else if (message.from == kEcho) {
                ++answers[message.text];
            } else {
                ADD_FAILURE() << "a message of nobody's kept";
            }
        }
        const std::vector<std::string> received = Received();
        for (const std::string& text : received) {
            EXPECT_EQ(sent.count(Wide(text)), 1u) << text << " reached the network, is not kept";
        }
        for (const auto& [text, count] : sent) {
            EXPECT_EQ(count, 1) << std::string(text.begin(), text.end()) << " kept twice";
        }
        for (const auto& [text, count] : answers) {
            EXPECT_EQ(count, 1) << "an answer kept twice";
            const std::u16string asked = text.substr(std::min<size_t>(text.size(), 5));
            EXPECT_EQ(text.substr(0, 5), u"Эхо: ");
            EXPECT_NE(std::find(received.begin(), received.end(),
                                std::string(asked.begin(), asked.end())),
                      received.end())
                << "an answer to a message the network never had";
        }
        CheckShown(run, lines, sent, answers);
    }

    // Each change of the lowest mark between two pictures the run dumped
    // before the kill is one more message of that kind shown, and kept.
    void CheckShown(int run, const std::vector<std::string>& lines,
                    const std::map<std::u16string, int>& sent,
                    const std::map<std::u16string, int>& answers) {
        const std::u16string mine = Wide("kill-" + std::to_string(run) + "-");
        auto keptOfRun = [&](const std::map<std::u16string, int>& kept, size_t at) {
            return std::count_if(kept.begin(), kept.end(), [&](const auto& entry) {
                return entry.first.compare(std::min(at, entry.first.size()), mine.size(), mine) ==
                       0;
            });
        };
        uint32_t previous = 0;
        long shownSent = 0;
        long shownAnswers = 0;
        for (int k = 1; k <= kMessagesPerRun; ++k) {
            for (char when : {'a', 'b'}) {
                const std::string name = ChatDump(run, k, when);
                if (std::find(lines.begin(), lines.end(), DumpedLine(name)) == lines.end()) {
                    continue;
                }
                const uint32_t mark = LowestMark(ReadPpm(m_folder.Path() / (name + ".ppm")));
                if (previous != 0 && mark != previous) {
                    (mark == kSentMark ? shownSent : shownAnswers) += 1;
                }
                previous = mark != 0 ? mark : previous;
            }
        }
        EXPECT_GE(keptOfRun(sent, 0), shownSent) << "messages sent were shown, not kept";
        EXPECT_GE(keptOfRun(answers, 5), shownAnswers) << "answers were shown, not kept";
    }

    // The texts the network logged as received from the program, in order.
    std::vector<std::string> Received() {
        std::lock_guard lock(m_mutex);
        return m_received;
    }

    void OnNetworkLine(const std::string& line) {
        const std::string prefix = kLogin + "@velotak.ru -> echo: ";
        if (line.rfind(prefix, 0) != 0) {
            return;
        }
        std::lock_guard lock(m_mutex);
        m_received.push_back(line.substr(prefix.size()));
        if (m_killAtReceipt > 0 && --m_killAtReceipt == 0 && m_pid > 0) {
            kill(m_pid, SIGKILL);
        }
    }

    ProgramFolder m_folder;
    std::mutex m_mutex;  // guards the three below, used by the network's thread
    std::vector<std::string> m_received;
    int m_killAtReceipt = 0;
    pid_t m_pid = 0;
    uint32_t m_seed = 0;
    std::mt19937 m_random;
    std::chrono::seconds m_budget{15};
    bool m_accountStored = false;
    bool m_avatarsShown = true;
    // Nobody changes presence or types, so that the list keeps its order and
    // "Эхо" its place; the echo answers soon.
    localnet::DemoNetwork m_network{
        localnet::DemoOptions{0, 0, 1, localnet::Millis(0), localnet::Millis(0),
                              localnet::Millis(kReplyMs)},
        [this](const std::string& line) { OnNetworkLine(line); }};
};

TEST_F(ProgramCrash, NothingKeptIsLostOrDoubledByAKillAtAnyMoment) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the program's threads are not what a kill tests; the address sanitizer "
                    "build runs it";
#endif
    const Moment moments[] = {Moment::AnyTime, Moment::AfterTheList, Moment::AtAReceipt};
    const auto end = Clock::now() + m_budget;
    int run = 0;
    while (Clock::now() < end && !HasFatalFailure()) {
        ++run;
        RunOnce(run, moments[(run - 1) % 3], true);
    }
    ASSERT_FALSE(HasFatalFailure());
    RunOnce(run + 1, Moment::AnyTime, false);
    EXPECT_TRUE(m_accountStored);
    std::printf("kill test: %d kills, %zu messages reached the network\n", run, Received().size());
}

}  // namespace
