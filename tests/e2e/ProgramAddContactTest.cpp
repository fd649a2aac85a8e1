// "Новый контакт" on the real program, for an OVTP account beside the fake
// OVTP server and two ICQ accounts beside the fake OSCAR server (one with a
// group, one new, whose server-side list has none): an address the
// directory does not know, then one it knows on each account. Each
// directory answer is held until the program sits idle behind its progress
// box, as it does when a real server takes its time. The outcome box must be
// up at most half a second after the server's last answer (in an optimised
// build), and each answer on the way (the directory's, each list edit's) must
// be followed by the program's next step as soon: what it reads is told at
// once, never when something else next wakes its loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "imcore/ImRecords.h"
#include "imcore/ProtocolFactory.h"
#include "imcore/storage/CHistoryStorage.h"
#include "platform/Config.h"
#include "tests/e2e/ProgramIcqAccount.h"
#include "tests/e2e/ProgramProcess.h"
#include "tests/e2e/ProgramScript.h"
#include "tests/peers/FakeOscarServer.h"
#include "tests/peers/FakeOvtpServer.h"
#include "tests/peers/OvtpRequests.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/support/Sanitizers.h"
#include "tests/support/Snapshot.h"

namespace {

namespace fs = std::filesystem;
namespace ov = peers::ovtp;
namespace peer = peers::oscar;
using namespace std::chrono_literals;
using programrun::kSignedInGreen;
using programrun::Picture;
using programrun::Point;
using programrun::Program;
using programrun::ProgramFolder;
using programrun::ReadPpm;
using programrun::Script;
using Clock = std::chrono::steady_clock;

// The accounts, stored in this order: the status bar shows their buttons
// and the account menu of "Новый контакт" their items in it.
const std::u16string kOvtpLogin = u"me@velotak.ru";
constexpr char kIcqWithGroup[] = "111111";
constexpr char kIcqNew[] = "333333";
constexpr char kStranger[] = "222222";

// Places and colours of the 240 x 320 screen, measured on the program's own
// dumps.
constexpr Point kAccountButtons[] = {{16, 14}, {44, 14}, {72, 14}};
constexpr Point kNewContact{180, 308};
constexpr Point kAccountItems[] = {{60, 40}, {50, 120}, {50, 200}};
constexpr Point kLastAccountIcon{19, 195};  // the menu is in place once it shows
constexpr uint32_t kAddIconGreen = 0x4CD964;
constexpr Point kAddressBox{120, 105};
constexpr Point kKeyQ{15, 207};  // the add screen's keyboard is up
constexpr uint32_t kKeyBlue = 0x1D549A;
constexpr Point kAdd{60, 308};
// The progress box's "Отмена", where the outcome box has its "Да".
constexpr Point kButtonProbe{110, 268};
constexpr uint32_t kCancelRed = 0xCD4239;
constexpr uint32_t kYesGreen = 0x44A85E;
constexpr Point kYes{118, 275};
constexpr Point kFirstGroupHeader{100, 43};  // the list, no longer veiled
constexpr uint32_t kHeaderBlue = 0x366198;
// The outcome box below its rounded top edge, the list behind it left out.
constexpr int kBoxLeft = 8;
constexpr int kBoxTop = 131;
constexpr int kBoxWidth = 224;

// Room for a sanitizer build on a busy machine. The box's limit is wide so
// that a program that tells the answer late still shows by how much.
constexpr int kSignInMs = 60000;
constexpr int kScreenMs = 10000;
constexpr int kBoxMs = 30000;
// How long the directory takes to answer, from the progress box on: by then
// the timers that the sign-on and the last add set going (the memory trim
// after a burst of events, the database's commit) have run out, and the
// program's loop sleeps as it does on a quiet screen.
constexpr auto kDirectoryThinks = 1500ms;
// The goal: the box, and each step of the program, after the answer it waits for.
// A sanitizer build runs the program several times slower, and on a machine
// whose cores are all busy one paint of it can take most of the goal; it gets
// four times as long, still far from the seconds that an answer left waiting
// for the loop's next wake costs.
#if defined(VELOTAK_ADDRESS_SANITIZER) || defined(VELOTAK_THREAD_SANITIZER)
constexpr auto kPrompt = 2000ms;
#else
constexpr auto kPrompt = 500ms;
#endif

// One moment of an add as a server saw it: an answer it sent, or a request
// of the program that came in, on one account's connection.
struct Moment {
    Clock::time_point at;
    std::string account;
    bool answer = false;
    std::string what;
};

struct AddCase {
    const char* name;
    int account;  // index into the accounts
    std::string address;
    std::string connection;  // whose server moments count: "ovtp" or the UIN
    const char* golden;
    size_t answers;  // the server's answers on the way to the box
};

const AddCase kCases[] = {
    {"ovtp_miss", 0, "nobody@velotak.demo", "ovtp", "add_not_found", 1},
    {"ovtp_add", 0, "petr@velotak.demo", "ovtp", "add_ovtp_done", 2},
    // The directory, then the contact and its group's member list.
    {"icq_add", 1, kStranger, kIcqWithGroup, "add_icq_done", 3},
    // The directory, the group and the master group's list, then the contact
    // and the new group's list.
    {"icq_first_add", 2, kStranger, kIcqNew, "add_icq_done", 5},
};

// An information request (0x15,2, type 0x07D0) that searches the directory
// by UIN (subtype 0x0569).
bool IsDirectorySearch(const peer::RecordedSnac& r) {
    if (r.family != 0x0015 || r.subtype != 0x0002) {
        return false;
    }
    const std::optional<peer::MetaRequest> request = peer::ReadMetaRequest(r.data);
    return request && request->type == 0x07D0 && request->subtype == 0x0569;
}

long long Millis(Clock::duration d) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
}

::testing::AssertionResult BoxMatchesGolden(const std::string& name, const fs::path& dump) {
    const Picture shown = ReadPpm(dump);
    if (shown.width != 240 || shown.height != 320) {
        return ::testing::AssertionFailure() << dump << " is no 240x320 picture";
    }
    const std::vector<uint8_t> bgr = shown.Bgr();
    const int stride = shown.width * 3;
    const uint8_t* first = bgr.data() + kBoxTop * stride + kBoxLeft * 3;
    return testsupport::MatchesGolden("e2e", name,
                                      {kBoxWidth, shown.height - kBoxTop, 24, stride, first});
}

class ProgramAddContact : public ::testing::Test {
protected:
    void SetUp() override {
        m_ovtp = std::make_unique<ov::FakeOvtpServer>(OvtpScenario());
        ASSERT_TRUE(m_ovtp->Start());
        m_icq = std::make_unique<peer::FakeOscarServer>(IcqScenario());
        ASSERT_TRUE(m_icq->Start());
        StoreOvtpAccount();
        programrun::StoreIcqAccount(m_folder.Path(), u"111111", u"demo");
        programrun::StoreIcqAccount(m_folder.Path(), u"333333", u"demo");
    }
    void TearDown() override {
        for (const std::string& v : m_ovtp->Violations()) ADD_FAILURE() << v;
        for (const std::string& v : m_icq->Violations()) ADD_FAILURE() << v;
        m_icq->Stop();
        m_ovtp->Stop();
    }

    // One contact in "Друзья"; the directory knows Пётр.
    ov::Scenario OvtpScenario() {
        ov::Scenario s;
        s.acceptAnyLogin = true;
        s.requiredClient = ov::VelotakClientStrings();
        ov::ContactList list;
        list.groups = {{0, u"Друзья"}};
        ov::ClContact anna;
        anna.address = u"anna@example.ru";
        anna.nickname = u"Анна";
        anna.status = 1;
        list.contacts = {anna};
        s.contactList = list;
        ov::DirectoryEntry petr;
        petr.username = "petr";
        petr.domain = "velotak.demo";
        petr.nickname = u"Пётр";
        m_petr = petr;
        // Searches wait for the test; the add is answered at once.
        s.answerSearches = false;
        s.onPacket = [this](ov::Connection& c, const ov::ClientPacket& p) {
            if (p.header.code == ov::code::kSearch) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_ovtpSearch = HeldSearch{&c, p.header.sequence};
                }
                Changed();
            } else if (p.header.code == ov::code::kAddContact) {
                Note({p.received, "ovtp", false, "the add came in"});
                Note({Clock::now(), "ovtp", true, "the add was answered"});
            }
        };
        return s;
    }

    // 111111 lists one contact in "Друзья"; 333333 has no list yet. The
    // directory knows 222222, who is not signed on.
    peer::Scenario IcqScenario() {
        peer::Scenario s;
        s.accounts[kIcqWithGroup] = {"demo", 0};
        s.accounts[kIcqNew] = {"demo", 0};
        s.keepLists = true;
        peer::Roster own;
        own.groups = {{1, "Друзья"}};
        own.buddies = {{"444444", "Катя", 1, 101, false, {}}};
        s.rosters = {{kIcqWithGroup, own}};
        peer::DirectoryUser stranger;
        stranger.nickname = "Коля";
        s.directory[kStranger] = stranger;
        // The directory's answer waits, the link stalled, until the test
        // resumes it.
        s.stallWhen = IsDirectorySearch;
        // Called once the built-in answer is out (or held).
        s.onSnac = [this](peer::FakeOscarServer& server, const peer::RecordedSnac& r) {
            const std::optional<peer::ConnectionInfo> info = server.Connection(r.connection);
            if (r.server != peer::Server::Service || !info) {
                return;
            }
            if (IsDirectorySearch(r)) {
                {
                    std::lock_guard<std::mutex> guard(m_lock);
                    m_icqSearches[info->uin] = r.connection;
                }
                Changed();
            } else if (r.family == 0x0013 && r.subtype >= 0x0008 && r.subtype <= 0x000A) {
                Note({r.at, info->uin, false, "a list edit came in"});
                Note({Clock::now(), info->uin, true, "the list edit was answered"});
            } else if (r.family == 0x0013 && (r.subtype == 0x0011 || r.subtype == 0x0012)) {
                Note({r.at, info->uin, false, "a list edit transaction came in"});
            }
        };
        return s;
    }

    void StoreOvtpAccount() {
        programrun::StoreAccount(m_folder.Path(), kProtocolOvtp, kOvtpLogin, u"secret");
    }

    void Note(Moment moment) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_moments.push_back(std::move(moment));
    }
    void Changed() { m_changed.notify_all(); }
    std::vector<Moment> Moments() {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_moments;
    }

    // From the list to the progress box and then the outcome box, each
    // dumped as soon as it shows, then back to the list.
    std::pair<fs::path, fs::path> Add(Script& script, const AddCase& add) {
        script.Tap(kNewContact).WaitForColour(kLastAccountIcon, kAddIconGreen, kScreenMs);
        script.Tap(kAccountItems[add.account]).WaitForColour(kKeyQ, kKeyBlue, kScreenMs);
        script.Tap(kAddressBox).Type(add.address).Tap(kAdd);
        script.WaitForColour(kButtonProbe, kCancelRed, kScreenMs);
        const fs::path progress = script.Dump(std::string(add.name) + "_asked");
        script.WaitForColour(kButtonProbe, kYesGreen, kBoxMs);
        const fs::path box = script.Dump(add.name);
        script.Tap(kYes).WaitForColour(kFirstGroupHeader, kHeaderBlue, kScreenMs);
        return {progress, box};
    }

    // Once the program sits behind its progress box: the directory's
    // answer, held until now, goes out, and its moment is noted.
    ::testing::AssertionResult AnswerSearch(const AddCase& add) {
        std::unique_lock<std::mutex> lock(m_lock);
        if (add.connection == "ovtp") {
            if (!m_changed.wait_for(lock, 30s, [&] { return m_ovtpSearch.has_value(); })) {
                return ::testing::AssertionFailure() << "no OVTP search came";
            }
            const HeldSearch held = *std::exchange(m_ovtpSearch, std::nullopt);
            lock.unlock();
            const std::vector<ov::DirectoryEntry> found = add.address == m_petr.Address()
                                                              ? std::vector{m_petr}
                                                              : std::vector<ov::DirectoryEntry>{};
            held.connection->Send(ov::code::kUserInfo,
                                  ov::BuildRecordTable(ov::DirectoryTable(found)), held.sequence);
        } else {
            if (!m_changed.wait_for(lock, 30s,
                                    [&] { return m_icqSearches.count(add.connection); })) {
                return ::testing::AssertionFailure()
                       << "no search of " << add.connection << " came";
            }
            const uint64_t connection = m_icqSearches[add.connection];
            m_icqSearches.erase(add.connection);
            lock.unlock();
            if (!m_icq->Resume(connection)) {
                return ::testing::AssertionFailure()
                       << "the link of " << add.connection << " is gone";
            }
        }
        Note({Clock::now(), add.connection, true, "the directory answered"});
        return ::testing::AssertionSuccess();
    }

    // What the program took after each answer of the server on the
    // account's connection, between from and the box: to its next request,
    // or to the box itself; and the box after the last answer.
    struct Road {
        std::vector<std::pair<std::string, Clock::duration>> steps;
        std::optional<Clock::duration> box;
    };
    Road RoadOf(const AddCase& add, Clock::time_point from, Clock::time_point box) {
        std::vector<Moment> mine;
        for (const Moment& m : Moments()) {
            if (m.account == add.connection && m.at > from && m.at <= box) {
                mine.push_back(m);
            }
        }
        Road road;
        for (const Moment& answer : mine) {
            if (!answer.answer) {
                continue;
            }
            Clock::time_point next = box;
            std::string step = "the box showed";
            for (const Moment& m : mine) {
                if (!m.answer && m.at >= answer.at && m.at < next) {
                    next = m.at;
                    step = m.what;
                }
            }
            road.steps.emplace_back(answer.what + ", then " + step, next - answer.at);
            road.box = std::min(road.box.value_or(Clock::duration::max()), box - answer.at);
        }
        return road;
    }

    std::vector<std::string> OvtpAddsSent() {
        std::vector<std::string> sent;
        for (const ov::ClientPacket& p : m_ovtp->PacketsWithCode(ov::code::kAddContact)) {
            const ov::Decoded<ov::AddContactRequest> add = ov::DecodeAddContact(p.body);
            EXPECT_TRUE(add) << add.error;
            if (add) {
                sent.push_back(add->address);
            }
        }
        return sent;
    }

    // The groups that list uin in the account's server-side list.
    std::vector<std::string> GroupsListing(const std::string& account, const std::string& uin) {
        std::vector<std::string> names;
        const std::optional<peer::Roster> list = m_icq->ListOf(account);
        if (!list) {
            return names;
        }
        for (const peer::Buddy& buddy : list->buddies) {
            for (const peer::Group& group : list->groups) {
                if (buddy.uin == uin && group.id == buddy.groupId) {
                    names.push_back(group.name);
                }
            }
        }
        return names;
    }

    ProgramFolder m_folder;
    std::unique_ptr<ov::FakeOvtpServer> m_ovtp;
    std::unique_ptr<peer::FakeOscarServer> m_icq;
    ov::DirectoryEntry m_petr;
    // Guards what the servers' threads note for the test's.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<Moment> m_moments;
    // A search the OVTP server has read and not answered.
    struct HeldSearch {
        ov::Connection* connection;
        uint32_t sequence;
    };
    std::optional<HeldSearch> m_ovtpSearch;
    // Per UIN, the connection stalled with the directory's answer held.
    std::map<std::string, uint64_t> m_icqSearches;
};

// About 8 s under ASan, most of it the directory's four pauses: one start of
// the program covers both networks and the four adds.
TEST_F(ProgramAddContact, EachAddIsToldAsSoonAsTheServerAnswered) {
    Script script(m_folder);
    for (Point button : kAccountButtons) {
        script.WaitForColour(button, kSignedInGreen, kSignInMs);
    }
    std::vector<std::pair<fs::path, fs::path>> dumps;
    for (const AddCase& add : kCases) {
        dumps.push_back(Add(script, add));
    }
    Program program = programrun::StartWithIcqServer(
        m_folder.Path(), script.Finish("adds.txt"), m_icq->LoginAddress(),
        {{"VELOTAK_OVTP_REDIRECT_HOST", "127.0.0.1"},
         {"VELOTAK_OVTP_REDIRECT_PORTS", std::to_string(m_ovtp->redirectPort())},
         {"VELOTAK_AVATAR_URL", "http://127.0.0.1:9/"}});

    // Each line is waited for as the program prints it: its moment is when
    // the box showed.
    std::vector<Clock::time_point> asked, shown;
    for (size_t i = 0; i < std::size(kCases); ++i) {
        const auto& [progress, box] = dumps[i];
        ASSERT_TRUE(program.WaitForLine("dumped " + progress.string(), kSignInMs * 2)) << progress;
        asked.push_back(Clock::now());
        // The directory takes its time; the program waits on.
        std::this_thread::sleep_until(asked.back() + kDirectoryThinks);
        ASSERT_TRUE(AnswerSearch(kCases[i]));
        ASSERT_TRUE(program.WaitForLine("dumped " + box.string(), kBoxMs * 2)) << box;
        shown.push_back(Clock::now());
    }
    EXPECT_EQ(program.Wait(30000), 0);

    for (size_t i = 0; i < std::size(kCases); ++i) {
        const AddCase& add = kCases[i];
        SCOPED_TRACE(add.name);
        EXPECT_TRUE(BoxMatchesGolden(add.golden, dumps[i].second));
        const Road road = RoadOf(add, asked[i], shown[i]);
        EXPECT_EQ(road.steps.size(), add.answers);
        for (const auto& [what, delay] : road.steps) {
            std::cout << add.name << ": " << what << " " << Millis(delay) << " ms\n";
            EXPECT_LE(delay, kPrompt) << what;
        }
        ASSERT_TRUE(road.box.has_value());
        std::cout << add.name << ": the box " << Millis(*road.box) << " ms after the last answer\n";
        EXPECT_LE(*road.box, kPrompt);
        RecordProperty(std::string(add.name) + "_box_ms", static_cast<int>(Millis(*road.box)));
    }
    EXPECT_EQ(OvtpAddsSent(), std::vector<std::string>{"petr@velotak.demo"});
    EXPECT_EQ(GroupsListing(kIcqWithGroup, kStranger), std::vector<std::string>{"Друзья"});
    EXPECT_EQ(GroupsListing(kIcqNew, kStranger), std::vector<std::string>{"Общие"});
}

// The server stalls as it reads the directory search and does not answer
// within the program's wait: no answer is no "не найден". The box says that
// the server did not answer, and behind it the add screen is back with the
// number and the request text as typed. The answer that comes once the link
// runs again adds nothing; "Добавить" on the same screen then adds the
// contact once. Some 25 s under ASan: the program's own 20 s wait for the
// directory's answer runs out in it.
TEST_F(ProgramAddContact, ADirectorySearchWithoutAnAnswerBringsTheAddScreenBack) {
    Script script(m_folder);
    for (Point button : kAccountButtons) {
        script.WaitForColour(button, kSignedInGreen, kSignInMs);
    }
    const AddCase& add = kCases[2];
    script.Tap(kNewContact).WaitForColour(kLastAccountIcon, kAddIconGreen, kScreenMs);
    script.Tap(kAccountItems[add.account]).WaitForColour(kKeyQ, kKeyBlue, kScreenMs);
    script.Tap(kAddressBox).Type(add.address).Tap(kAdd);
    script.WaitForColour(kButtonProbe, kCancelRed, kScreenMs);
    script.WaitForColour(kButtonProbe, kYesGreen, kSignInMs);
    const fs::path box = script.Dump("search_unanswered");
    script.Tap(kYes).WaitForColour(kKeyQ, kKeyBlue, kScreenMs);
    const fs::path screen = script.Dump("search_unanswered_screen");
    script.Tap(kAdd).WaitForColour(kButtonProbe, kCancelRed, kScreenMs);
    script.WaitForColour(kButtonProbe, kYesGreen, kBoxMs);
    const fs::path added = script.Dump("search_answered");
    script.Tap(kYes).WaitForColour(kFirstGroupHeader, kHeaderBlue, kScreenMs);
    Program program = programrun::StartWithIcqServer(
        m_folder.Path(), script.Finish("unanswered.txt"), m_icq->LoginAddress(),
        {{"VELOTAK_OVTP_REDIRECT_HOST", "127.0.0.1"},
         {"VELOTAK_OVTP_REDIRECT_PORTS", std::to_string(m_ovtp->redirectPort())},
         {"VELOTAK_AVATAR_URL", "http://127.0.0.1:9/"}});

    // The link stays stalled until the program has told the missing answer.
    ASSERT_TRUE(program.WaitForLine("dumped " + box.string(), kSignInMs * 2)) << box;
    ASSERT_TRUE(AnswerSearch(add));
    // The second search is stalled in its turn and answered.
    ASSERT_TRUE(AnswerSearch(add));
    ASSERT_TRUE(program.WaitForLine("dumped " + added.string(), kBoxMs * 2)) << added;
    EXPECT_EQ(program.Wait(30000), 0);

    EXPECT_TRUE(BoxMatchesGolden("add_icq_no_reply", box));
    const Picture shown = ReadPpm(screen);
    ASSERT_EQ(shown.width, 240);
    const std::vector<uint8_t> bgr = shown.Bgr();
    EXPECT_TRUE(
        testsupport::MatchesGolden("e2e", "add_icq_screen_back",
                                   {shown.width, shown.height, 24, shown.width * 3, bgr.data()}));
    EXPECT_TRUE(BoxMatchesGolden("add_icq_done", added));
    EXPECT_EQ(GroupsListing(kIcqWithGroup, kStranger), std::vector<std::string>{"Друзья"});
    size_t adds = 0;
    for (const peer::RecordedSnac& r : m_icq->SnacsOf(0x0013, 0x0008)) {
        adds += std::string(r.data.begin(), r.data.end()).find(kStranger) != std::string::npos;
    }
    EXPECT_EQ(adds, 1u) << "added once";
}

}  // namespace
