// Edits that follow one another while the link stalls, or while the server
// leaves some of their requests unanswered: an older edit's late answer never
// undoes a newer edit the server took, a move the server never answers
// shifts no later move's answers, and an add of a contact listed when it was
// written is settled by its own answer alone. Against the fake OSCAR server,
// which keeps the account's list, with waiting rows in a real database file.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "imcore/PhoneList.h"
#include "platform/Socket.h"
#include "tests/icq/session/IcqSessionOnDisk.h"

namespace icqsessiontest {
namespace {

constexpr int kAccount = 1;
constexpr std::uint16_t kListFamily = 0x0013;
constexpr std::uint16_t kListAdd = 0x0008;
constexpr std::uint16_t kListChange = 0x0009;
constexpr std::uint16_t kListDelete = 0x000A;

// The SNACs the session wrote, seen at the platform's socket send (the fake
// server writes through its own sockets): a stalled server reads none of
// them, and a test must know what went out before it lets the server read.
std::mutex g_writtenMutex;
std::vector<std::pair<std::uint16_t, std::uint16_t>> g_written;

void WatchWrites(platform::SOCKET, const void* bytes, int sent) {
    // Every frame leaves in one write of its own: FLAP header, then the SNAC's.
    const auto* b = static_cast<const std::uint8_t*>(bytes);
    if (sent < 10 || b[0] != 0x2A || b[1] != 2) {
        return;
    }
    std::lock_guard lock(g_writtenMutex);
    g_written.emplace_back(static_cast<std::uint16_t>(b[6] << 8 | b[7]),
                           static_cast<std::uint16_t>(b[8] << 8 | b[9]));
}

std::size_t WrittenCount(std::uint16_t family, std::uint16_t subtype) {
    std::lock_guard lock(g_writtenMutex);
    return static_cast<std::size_t>(
        std::count(g_written.begin(), g_written.end(), std::make_pair(family, subtype)));
}

// A contact as a list shows it: the session's, or the server's.
struct Shown {
    std::u16string nickname;
    int group = -1;
    std::u16string phones;
    bool operator==(const Shown&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Shown& shown) {
    return out << ZENTO_CString(shown.nickname).ToMultiByte(65001) << " in group " << shown.group
               << ", phones \"" << ZENTO_CString(shown.phones).ToMultiByte(65001) << "\"";
}

class IcqEditOrder : public IcqSessionOnDisk {
protected:
    void SetUp() override {
        IcqSessionOnDisk::SetUp();
        {
            std::lock_guard lock(g_writtenMutex);
            g_written.clear();
        }
        platform::SetSocketSendWatchForTests(&WatchWrites);
    }
    void TearDown() override {
        // The session's thread ends first: nothing writes after this.
        IcqSessionOnDisk::TearDown();
        platform::SetSocketSendWatchForTests(nullptr);
    }

    // Signed on as account kAccount, the server leaving these requests
    // unanswered (and undone) from now on, each once. A server that keeps
    // no list answers every edit it is sent.
    std::uint64_t SignOnLeaving(std::vector<std::pair<std::uint16_t, std::uint16_t>> unanswered,
                                bool keepsList = true) {
        peer::Scenario scenario = peer::MakeScenario("demo");
        scenario.afterReady.clear();
        scenario.offlineMessages.clear();
        scenario.keepLists = keepsList;
        Start(std::move(scenario));
        session->SetAccountId(kAccount);
        const std::uint64_t connection = SignOnLooping();
        server->UpdateScenario([&](peer::Scenario& s) {
            for (const auto& [family, subtype] : unanswered) {
                s.replies.push_back({family, subtype, {}, 1});
            }
        });
        return connection;
    }
    // A loop turn of the session after what it has read: late answers it
    // took in are settled by then.
    void AfterATurn() {
        ASSERT_NE(Run(CICQConnectionThread::MakeCommand(CICQConnectionThread::kCommandNoOperation)),
                  nullptr);
        waiter.RunActions();
    }
    // Runs edit and waits until its list item of subtype has gone out.
    void WrittenWhileStalled(const std::function<void()>& edit, std::uint16_t subtype) {
        const std::size_t before = WrittenCount(kListFamily, subtype);
        edit();
        ASSERT_TRUE(WaitUntil([&] { return WrittenCount(kListFamily, subtype) > before; }));
    }
    void SignOnAgain() {
        session->Disconnect();
        ASSERT_NE(SignOnLooping(), 0u);
        waiter.RunActions();
    }
    // 100001 moved to group 2 into a stall, then 100003 to group 1 while it
    // lasts; the stall ends, and both moves' answers are heard: the second
    // told taken, the first told that no answer came and then, by its late
    // answers, that it was done.
    void TwoMovesIntoOneStall(bool keepsList, Screen& first, Screen& second) {
        const std::uint64_t connection = SignOnLeaving({}, keepsList);
        ASSERT_NE(connection, 0u);
        ASSERT_TRUE(server->Stall(connection));
        Move(u"100001", 2, first);
        ASSERT_TRUE(AdvanceUntilHeard(first, 1));
        WrittenWhileStalled([&] { Move(u"100003", 1, second); }, kListAdd);
        ASSERT_TRUE(server->Resume(connection));
        ASSERT_TRUE(Heard(second, 1));
        ASSERT_TRUE(Heard(first, 2));
        AfterATurn();
        EXPECT_EQ(second.heard, (Answers{{kAnswerReceived, kEditTaken}}));
        EXPECT_EQ(first.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, kEditTaken}}));
    }

public:
    // The screens' edits, each answering its own screen (the tables name them).
    void Phones(const std::u16string& uid, const std::u16string& phones, Screen& screen) {
        const AnswerTarget target = screen.Target();
        session->ModifyContact(uid, u"", ListShows(uid).group, phones, &target);
    }
    void Rename(const std::u16string& uid, const std::u16string& nickname, Screen& screen) {
        const AnswerTarget target = screen.Target();
        session->ModifyContact(uid, nickname, ListShows(uid).group, PhoneTextOf(uid), &target);
    }
    void Move(const std::u16string& uid, int group, Screen& screen) {
        const AnswerTarget target = screen.Target();
        session->ModifyContact(uid, u"", group, PhoneTextOf(uid), &target);
    }
    void Delete(const std::u16string& uid, Screen& screen) {
        const AnswerTarget target = screen.Target();
        session->DeleteContact(uid, &target);
    }
    void Add(const std::u16string& uid, const std::u16string& nickname, int group, Screen& screen) {
        const AnswerTarget target = screen.Target();
        session->AddContact(uid, nickname, group, u"", &target);
    }

protected:
    // The phone text the session's list holds for the contact.
    std::u16string PhoneTextOf(const std::u16string& uid) {
        CCntList* list = session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        CContact* contact = list->FindContact(uid);
        ZENTO_CAutoCriticalSection contactGuard(contact != nullptr ? &contact->lock : nullptr);
        return contact != nullptr ? contact->phones : std::u16string();
    }
    // The contact as the session's list holds it, its phones as the phone
    // editor shows them (the fields' numbers, "|" between them, trailing
    // empty ones left out); group -1 when the list lacks it.
    Shown ListShows(const std::u16string& uid) {
        CCntList* list = session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        CContact* contact = list->FindContact(uid);
        if (contact == nullptr) {
            return {};
        }
        ZENTO_CAutoCriticalSection contactGuard(&contact->lock);
        return {contact->nickname, contact->group != nullptr ? contact->group->id : -1,
                Fields(ParsePhoneSlots(contact->phones))};
    }
    // The contact as the server holds it: its nickname, group, and the
    // numbers of its item (main, then the two others) as the editor would
    // show them.
    Shown ServerHolds(const std::string& uin) {
        const std::optional<peer::Roster> list = server->ListOf("111111");
        if (!list) {
            return {};
        }
        for (const peer::Buddy& buddy : list->buddies) {
            if (buddy.uin != uin) {
                continue;
            }
            std::vector<std::u16string> numbers;
            for (std::uint16_t type : {0x013A, 0x0138, 0x0158}) {
                numbers.push_back(Digits(buddy.extraTlvs, type));
            }
            ZENTO_CString nickname;
            nickname.SetUtf8(buddy.nickname.data(), static_cast<int>(buddy.nickname.size()));
            return {nickname.ToStdString(), buddy.groupId, Fields(numbers)};
        }
        return {};
    }
    // Each group's member list as the server keeps it, against the items it
    // holds in the group: empty when every one names exactly its items.
    std::string MemberListsOutOfStep() {
        const std::optional<peer::Roster> list = server->ListOf("111111");
        if (!list) {
            return "no list";
        }
        std::string out;
        for (const peer::Group& group : list->groups) {
            std::vector<std::uint16_t> held;
            for (const peer::Buddy& buddy : list->buddies) {
                if (buddy.groupId == group.id) {
                    held.push_back(buddy.itemId);
                }
            }
            auto named = list->members.count(group.id) != 0 ? list->members.at(group.id)
                                                            : std::vector<std::uint16_t>{};
            std::sort(held.begin(), held.end());
            std::sort(named.begin(), named.end());
            if (held != named) {
                out += "group " + std::to_string(group.id) + " names " +
                       std::to_string(named.size()) + " items, holds " +
                       std::to_string(held.size()) + "; ";
            }
        }
        return out;
    }
    static std::u16string Digits(const std::vector<peer::Tlv>& tlvs, std::uint16_t type) {
        std::u16string digits;
        for (const peer::Tlv& tlv : tlvs) {
            for (std::uint8_t c : tlv.type == type ? tlv.value : peer::Bytes{}) {
                if (c >= '0' && c <= '9') {
                    digits.push_back(c);
                }
            }
        }
        return digits;
    }
    static std::u16string Fields(std::vector<std::u16string> numbers) {
        while (!numbers.empty() && numbers.back().empty()) {
            numbers.pop_back();
        }
        std::u16string fields;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            fields += (i == 0 ? u"" : u"|") + numbers[i];
        }
        return fields;
    }
};

// Two edits of one contact, the first saved into a stall and told that no
// answer came, the second saved while the server still stalls; the server
// then takes the first and the second, in that order. The second's wait
// reads the first's answer before its own.
struct Sequence {
    const char* name;
    std::function<void(IcqEditOrder&, Screen&)> first;
    std::function<void(IcqEditOrder&, Screen&)> second;
    std::uint16_t secondsWrite;  // the list SNAC the second waits behind
    Shown shown;                 // by the list, and by the server
    std::uintptr_t firstToldAfter;
};

void PrintTo(const Sequence& sequence, std::ostream* out) {
    *out << sequence.name;
}

class IcqNewerEdit : public IcqEditOrder, public ::testing::WithParamInterface<Sequence> {};

// The newer edit stands, in the list, the editor and on the server; the
// older is told by what the list then shows of it. A further edit of the
// contact is taken, so no stale entry is left behind to name.
TEST_P(IcqNewerEdit, AnOlderEditsLateAnswerNeverUndoesIt) {
    const Sequence& c = GetParam();
    const std::uint64_t connection = SignOnLeaving({});
    ASSERT_NE(connection, 0u);
    ASSERT_TRUE(server->Stall(connection));
    Screen first;
    c.first(*this, first);
    ASSERT_TRUE(AdvanceUntilHeard(first, 1));
    EXPECT_EQ(first.heard, (Answers{{kAnswerNoReply, 0}}));

    Screen second;
    WrittenWhileStalled([&] { c.second(*this, second); }, c.secondsWrite);
    ASSERT_TRUE(server->Resume(connection));
    ASSERT_TRUE(Heard(second, 1));
    ASSERT_TRUE(Heard(first, 2));
    AfterATurn();
    EXPECT_EQ(second.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(first.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, c.firstToldAfter}}));
    EXPECT_EQ(ListShows(u"100002"), c.shown);
    EXPECT_EQ(ServerHolds("100002"), c.shown);

    Screen further;
    Rename(u"100002", u"Итог", further);
    ASSERT_TRUE(Heard(further, 1));
    EXPECT_EQ(further.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(ServerHolds("100002").nickname, u"Итог");
    EXPECT_EQ(ListShows(u"100002").nickname, u"Итог");
    EXPECT_TRUE(session->IsConnected());
}

INSTANTIATE_TEST_SUITE_P(
    , IcqNewerEdit,
    ::testing::Values(
        Sequence{"PhonesThenPhones",
                 [](IcqEditOrder& t, Screen& s) { t.Phones(u"100002", u"79161234567", s); },
                 [](IcqEditOrder& t, Screen& s) { t.Phones(u"100002", u",79037654321", s); },
                 kListChange, Shown{u"Борис", 1, u"|79037654321"}, kEditNotDone},
        Sequence{"RenameThenRename",
                 [](IcqEditOrder& t, Screen& s) { t.Rename(u"100002", u"Боря", s); },
                 [](IcqEditOrder& t, Screen& s) { t.Rename(u"100002", u"Борис Петрович", s); },
                 kListChange, Shown{u"Борис Петрович", 1, u""}, kEditNotDone},
        // The move gives the contact a new item: the rename's item, with
        // the old one, would be a second entry of the contact.
        Sequence{"RenameThenMove",
                 [](IcqEditOrder& t, Screen& s) { t.Rename(u"100002", u"Боря", s); },
                 [](IcqEditOrder& t, Screen& s) { t.Move(u"100002", 2, s); }, kListAdd,
                 Shown{u"Борис", 2, u""}, kEditNotDone},
        // The deletion names the old item, which the new add does not hold:
        // it still goes, or the old item would stay as a second entry.
        Sequence{"DeleteThenAddAgain", [](IcqEditOrder& t, Screen& s) { t.Delete(u"100002", s); },
                 [](IcqEditOrder& t, Screen& s) { t.Add(u"100002", u"Борис", 2, s); }, kListAdd,
                 Shown{u"Борис", 2, u""}, kEditNotDone}),
    [](const auto& info) { return std::string(info.param.name); });

// The server leaves the first move unanswered and answers the second. The
// answers carry the fixed ids both moves wrote; the second's own answers,
// behind the answers to what it wrote before them, are its. The first is
// not shown done; the next sign-on's list settles it.
TEST_F(IcqEditOrder, AMoveTheServerNeverAnswersShiftsNoLaterMove) {
    const std::uint64_t connection =
        SignOnLeaving({{kListFamily, kListDelete}, {kListFamily, kListAdd}});
    ASSERT_NE(connection, 0u);
    Screen ignored;
    Move(u"100001", 2, ignored);
    ASSERT_TRUE(AdvanceUntilHeard(ignored, 1));
    Screen answered;
    Move(u"100003", 1, answered);
    ASSERT_TRUE(Heard(answered, 1));
    AfterATurn();
    EXPECT_EQ(answered.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(ignored.heard, (Answers{{kAnswerNoReply, 0}}));
    EXPECT_EQ(ListShows(u"100001").group, 1);
    EXPECT_EQ(ListShows(u"100003").group, 1);
    EXPECT_EQ(ServerHolds("100001").group, 1);
    EXPECT_EQ(ServerHolds("100003").group, 1);

    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_EQ(ignored.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, kEditNotDone}}));
    EXPECT_EQ(answered.heard.size(), 1u);
}

// Both moves go into one stall; the server then answers both, in order. The
// first answer to each fixed id may be either move's when it comes: nothing
// is taken from it then. The answer to the unchanged item the second move
// wrote between them shows whose they were: the first move's, which is told
// done, and its contact shown in its new group. The second's answers come
// behind, and are its own. (This server answers every edit and keeps no
// list: its next list has the contact where it always was.
// TwoMovesIntoOneStallKeepBothContacts plays the same against one that
// keeps the list.)
TEST_F(IcqEditOrder, AnAnswerEitherOfTwoOpenMovesMayOwnIsSettledByALaterOne) {
    Screen first;
    Screen second;
    ASSERT_NO_FATAL_FAILURE(TwoMovesIntoOneStall(false, first, second));
    EXPECT_EQ(ListShows(u"100001").group, 2);
    EXPECT_EQ(ListShows(u"100003").group, 1);

    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_EQ(first.heard.size(), 2u);
    EXPECT_EQ(ListShows(u"100001").group, 1);
}

// The same two moves into one stall, against a server that keeps the list:
// both ask for a new item, and the one the first move's add may hold is the
// one the seeded search gives first. The second gets another: the server
// keeps both contacts, in the groups they were moved to, and the program
// shows both, each move told taken. Every member list the session writes
// names what its group holds (the server checks), and after the next
// sign-on every group's list is complete.
TEST_F(IcqEditOrder, TwoMovesIntoOneStallKeepBothContacts) {
    Screen first;
    Screen second;
    ASSERT_NO_FATAL_FAILURE(TwoMovesIntoOneStall(true, first, second));
    EXPECT_EQ(ServerHolds("100001").group, 2);
    EXPECT_EQ(ServerHolds("100003").group, 1);
    EXPECT_EQ(ListShows(u"100001").group, 2);
    EXPECT_EQ(ListShows(u"100003").group, 1);

    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_EQ(first.heard.size(), 2u);
    EXPECT_EQ(ListShows(u"100001").group, 2);
    EXPECT_EQ(ListShows(u"100003").group, 1);
    AfterATurn();
    EXPECT_EQ(MemberListsOutOfStep(), "");
}

// The server deletes the contact's item and refuses the add that would put
// it in the other group: the old item goes back, and the contact stays where
// it was, on the server and in the program, the move told refused.
TEST_F(IcqEditOrder, AMoveWhoseAddIsRefusedPutsTheContactBack) {
    const std::uint64_t connection = SignOnLeaving({});
    ASSERT_NE(connection, 0u);
    // The unchanged item, the deletion, the add; then what the list says.
    server->UpdateScenario([](peer::Scenario& s) { s.editResults = {0, 0, 3}; });
    Screen screen;
    Move(u"100003", 1, screen);
    ASSERT_TRUE(Heard(screen, 1));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerReceived, kEditRefused}}));
    EXPECT_EQ(ServerHolds("100003"), (Shown{u"Вера", 2, u""}));
    EXPECT_EQ(ListShows(u"100003").group, 2);

    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_EQ(ListShows(u"100003").group, 2);
    Screen again;
    Move(u"100003", 1, again);
    ASSERT_TRUE(Heard(again, 1));
    EXPECT_EQ(again.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(ServerHolds("100003").group, 1);
}

// A move of 100002 from group 1 to group 2 into a stall, told that no answer
// came; then the server takes its deletion and refuses its add, as it may
// for a contact that needs authorisation (0x0E). The old item goes back:
// the contact stays in group 1, on the server and in the program, and every
// group's member list names what it holds. A server that wants the
// authorisation again for the old item too has it back waiting for it.
// Beside it, a second move written while the server stalls: of another
// contact, or of the same one back to where it was (its deletion names the
// first move's new item, which the server never held, and the add it took
// is taken back).
struct LateRefusedMove {
    const char* name;
    std::vector<std::uint16_t> refusals;  // the first move's add, then the put-back's
    std::function<void(IcqEditOrder&, Screen&)> second;
    int othersGroup;  // where 100003 ends
    // The second is told taken; moved back, its deletion named the item
    // the server never held.
    bool secondTaken = false;
};

void PrintTo(const LateRefusedMove& move, std::ostream* out) {
    *out << move.name;
}

class IcqLateRefusedMove : public IcqEditOrder,
                           public ::testing::WithParamInterface<LateRefusedMove> {};

TEST_P(IcqLateRefusedMove, PutsTheOldItemBack) {
    const LateRefusedMove& c = GetParam();
    const std::uint64_t connection = SignOnLeaving({});
    ASSERT_NE(connection, 0u);
    ASSERT_TRUE(server->Stall(connection));
    Screen first;
    Move(u"100002", 2, first);
    ASSERT_TRUE(AdvanceUntilHeard(first, 1));
    EXPECT_EQ(first.heard, (Answers{{kAnswerNoReply, 0}}));
    Screen second;
    if (c.second) {
        WrittenWhileStalled([&] { c.second(*this, second); }, kListAdd);
    }
    // The unchanged item, the deletion, the add; the rest as the list gives.
    server->UpdateScenario([&](peer::Scenario& s) {
        s.editResults = {0, 0};
        s.editResults.insert(s.editResults.end(), c.refusals.begin(), c.refusals.end());
    });
    ASSERT_TRUE(server->Resume(connection));
    ASSERT_TRUE(Heard(first, 2));
    if (c.second) {
        ASSERT_TRUE(Heard(second, 1));
    }
    AfterATurn();
    EXPECT_EQ(first.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, kEditNotDone}}));
    EXPECT_EQ(ServerHolds("100002").group, 1);
    EXPECT_EQ(ListShows(u"100002").group, 1);
    EXPECT_EQ(MemberListsOutOfStep(), "");
    EXPECT_EQ(ServerHolds("100003").group, c.othersGroup);
    if (c.second) {
        ASSERT_EQ(second.heard.size(), 1u);
        EXPECT_EQ(second.heard[0] == std::make_pair(kAnswerReceived, kEditTaken), c.secondTaken);
    }

    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_EQ(ListShows(u"100002").group, 1);
    EXPECT_EQ(first.heard.size(), 2u);
    Screen further;
    Move(u"100002", 2, further);
    ASSERT_TRUE(Heard(further, 1));
    EXPECT_EQ(further.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(ServerHolds("100002").group, 2);
}

INSTANTIATE_TEST_SUITE_P(
    , IcqLateRefusedMove,
    ::testing::Values(
        LateRefusedMove{"Alone", {3}, {}, 2}, LateRefusedMove{"NeedsAuthorization", {0x0E}, {}, 2},
        LateRefusedMove{"NeedsAuthorizationToComeBack", {0x0E, 0x0E}, {}, 2},
        LateRefusedMove{"BesideASecondMove",
                        {3},
                        [](IcqEditOrder& t, Screen& s) { t.Move(u"100003", 1, s); },
                        1,
                        true},
        LateRefusedMove{
            "MovedBack", {3}, [](IcqEditOrder& t, Screen& s) { t.Move(u"100002", 1, s); }, 2}),
    [](const auto& info) { return std::string(info.param.name); });

// An edit saved into a stall and told that no answer came, then the value
// the list still shows put back and saved while the server still stalls:
// the server then does both, in order. The put-back is written, so the
// server, the list and the editor end with it; it is told taken, the first
// told not done.
struct PutBack {
    const char* name;
    std::function<void(IcqEditOrder&, Screen&)> change;
    std::function<void(IcqEditOrder&, Screen&)> back;
    std::uint16_t backsWrite;  // the list SNAC the put-back waits behind
};

void PrintTo(const PutBack& putBack, std::ostream* out) {
    *out << putBack.name;
}

class IcqPutBack : public IcqEditOrder, public ::testing::WithParamInterface<PutBack> {};

TEST_P(IcqPutBack, AValuePutBackWhileTheOlderSaveStallsIsWrittenAndHolds) {
    const PutBack& c = GetParam();
    const Shown before{u"Борис", 1, u""};
    const std::uint64_t connection = SignOnLeaving({});
    ASSERT_NE(connection, 0u);
    ASSERT_EQ(ListShows(u"100002"), before);
    ASSERT_TRUE(server->Stall(connection));
    Screen first;
    c.change(*this, first);
    ASSERT_TRUE(AdvanceUntilHeard(first, 1));
    EXPECT_EQ(first.heard, (Answers{{kAnswerNoReply, 0}}));
    ASSERT_EQ(ListShows(u"100002"), before);

    Screen back;
    WrittenWhileStalled([&] { c.back(*this, back); }, c.backsWrite);
    ASSERT_TRUE(server->Resume(connection));
    ASSERT_TRUE(Heard(back, 1));
    AfterATurn();
    EXPECT_EQ(back.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(ServerHolds("100002"), before);
    EXPECT_EQ(ListShows(u"100002"), before);

    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_EQ(first.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, kEditNotDone}}));
    EXPECT_EQ(back.heard.size(), 1u);
    EXPECT_EQ(ListShows(u"100002"), before);
    Screen further;
    Rename(u"100002", u"Итог", further);
    ASSERT_TRUE(Heard(further, 1));
    EXPECT_EQ(further.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(ServerHolds("100002").nickname, u"Итог");
}

INSTANTIATE_TEST_SUITE_P(
    , IcqPutBack,
    ::testing::Values(
        PutBack{"Phones",
                [](IcqEditOrder& t, Screen& s) { t.Phones(u"100002", u"79161234567", s); },
                [](IcqEditOrder& t, Screen& s) { t.Phones(u"100002", u"", s); }, kListChange},
        PutBack{"Name", [](IcqEditOrder& t, Screen& s) { t.Rename(u"100002", u"Боря", s); },
                [](IcqEditOrder& t, Screen& s) { t.Rename(u"100002", u"Борис", s); }, kListChange},
        // The first move gave the contact a new item the list does not show
        // yet: the move back starts from it.
        PutBack{"Group", [](IcqEditOrder& t, Screen& s) { t.Move(u"100002", 2, s); },
                [](IcqEditOrder& t, Screen& s) { t.Move(u"100002", 1, s); }, kListAdd}),
    [](const auto& info) { return std::string(info.param.name); });

// An add left without an answer: the server took it, or not.
struct UnansweredAdd {
    const char* name;
    const char16_t* uid;
    bool listedBefore;
    std::uintptr_t toldAfterSignOn;
};

void PrintTo(const UnansweredAdd& add, std::ostream* out) {
    *out << add.name;
}

class IcqUnansweredAdd : public IcqEditOrder,
                         public ::testing::WithParamInterface<UnansweredAdd> {};

// An add of a contact not listed before is settled by the next sign-on's
// list, which shows whether the server took it. One of a contact listed
// already ("Перезапросить авторизацию" asks for authorisation again so) is
// listed whatever became of it: without an answer of its own it stays told
// that none came.
TEST_P(IcqUnansweredAdd, IsSettledByTheListOnlyWhenTheContactWasNotListed) {
    const UnansweredAdd& c = GetParam();
    const std::uint64_t connection =
        SignOnLeaving(c.listedBefore ? std::vector{std::make_pair(kListFamily, kListAdd)}
                                     : std::vector<std::pair<std::uint16_t, std::uint16_t>>{});
    ASSERT_NE(connection, 0u);
    ASSERT_EQ(ListShows(c.uid).group != -1, c.listedBefore);
    if (!c.listedBefore) {
        // The server takes the add and holds its answer.
        server->UpdateScenario(
            [](peer::Scenario& s) { s.stallAtSnac = std::make_pair(kListFamily, kListAdd); });
    }
    Screen screen;
    Add(c.uid, u"Глеб", 2, screen);
    ASSERT_TRUE(AdvanceUntilHeard(screen, 1));
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}}));
    if (!c.listedBefore) {
        // Its answer is lost with the link.
        ASSERT_TRUE(server->Drop(connection));
        ASSERT_TRUE(WaitUntil([&] { return !session->IsConnected(); }));
    }
    ASSERT_NO_FATAL_FAILURE(SignOnAgain());
    EXPECT_EQ(screen.heard, (Answers{{kAnswerNoReply, 0}, {kAnswerReceived, c.toldAfterSignOn}}));
    EXPECT_NE(ListShows(c.uid).group, -1);
}

INSTANTIATE_TEST_SUITE_P(
    , IcqUnansweredAdd,
    ::testing::Values(UnansweredAdd{"OfAListedContact", u"100004", true, kEditNotDone},
                      UnansweredAdd{"OfANewContactTheServerTook", u"100007", false, kEditTaken}),
    [](const auto& info) { return std::string(info.param.name); });

// Phones saved and taken, then saved again into a link that stops answering
// and told that no answer came. What the user saved last and was not told
// done is stored, kept across a close or going offline, and after the next
// sign-on written when the server's list still holds what it was made over,
// or a number saved before it that the server did before the link died;
// the server, the list and so the editor then hold it. A list changed
// elsewhere meanwhile is not written over: the user is told, once no
// screen waits. The stored rows go either way.
enum class Ending { Close, GoOffline };

struct SavedPhones {
    const char* name;
    bool serverDoesTheSave;  // the server did the save before the link died
    bool putBack;            // the number saved first is saved again, into the stall
    bool changedElsewhere;   // another client saves kElsewhere meanwhile
    Ending ending;
    const char16_t* held;             // by the server and the list, after the next sign-on
    std::vector<PhonesOutcome> told;  // to the main window
};

void PrintTo(const SavedPhones& c, std::ostream* out) {
    *out << c.name;
}

constexpr char16_t kSavedFirst[] = u"79160000000";
constexpr char16_t kSavedIntoStall[] = u"79161111111";
constexpr char16_t kElsewhere[] = u"79162222222";

class IcqSavedPhones : public IcqEditOrder, public ::testing::WithParamInterface<SavedPhones> {
protected:
    // The account's stored rows of saved phones, once the session has
    // handed over every row to delete.
    std::size_t PhonesRows() {
        WaitUntil([&] {
            waiter.Dispatch(waiter.GetHandles()[0]);
            waiter.RunActions();
            return session->WaitingRowsToDelete() == 0;
        });
        std::size_t rows = 0;
        for (const WaitingRecord& record : GetHistoryStorage()->GetWaiting(kAccount)) {
            rows += record.kind == kWaitingPhones ? 1 : 0;
        }
        return rows;
    }
    // Another client of the account saves the contact's phones.
    void SaveElsewhere(const std::u16string& phones) {
        auto other = NewSession(u"111111");
        other->SetAccountId(kAccount + 1);
        other->SetStatus(Status(ImStatusOnline));
        ASSERT_TRUE(WaitUntil([&] {
            return other->IsConnected() && other->GetConnectionStage() == ImStageListReceived;
        }));
        ASSERT_TRUE(RunNothing(other.get()));
        Screen saved;
        const AnswerTarget target = saved.Target();
        other->ModifyContact(u"100002", u"", 1, phones, &target);
        ASSERT_TRUE(Heard(saved, 1));
        ASSERT_EQ(saved.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    }
};

TEST_P(IcqSavedPhones, TheLastSaveIsKeptUntilTheServerHasIt) {
    const SavedPhones& c = GetParam();
    const std::uint64_t connection = SignOnLeaving({});
    ASSERT_NE(connection, 0u);
    Screen taken;
    Phones(u"100002", kSavedFirst, taken);
    ASSERT_TRUE(Heard(taken, 1));
    ASSERT_EQ(taken.heard, (Answers{{kAnswerReceived, kEditTaken}}));
    EXPECT_EQ(PhonesRows(), 0u) << "answered";
    if (c.serverDoesTheSave) {
        server->UpdateScenario([](peer::Scenario& s) {
            s.stallAtSnac = {{kListFamily, kListChange}};
        });
    } else {
        ASSERT_TRUE(server->Stall(connection));
    }
    Screen first;
    Phones(u"100002", kSavedIntoStall, first);
    ASSERT_TRUE(AdvanceUntilHeard(first, 1));
    EXPECT_EQ(first.heard, (Answers{{kAnswerNoReply, 0}}));
    Screen back;
    if (c.putBack) {
        WrittenWhileStalled([&] { Phones(u"100002", kSavedFirst, back); }, kListChange);
    }
    if (c.ending == Ending::Close) {
        session.reset();
    } else {
        // "Отмена" of the editor, then "Отключен".
        session->WithdrawAnswers(&first);
        session->WithdrawAnswers(&back);
        session->SetStatus(Status(ImStatusOffline));
        ASSERT_TRUE(ThreadEnded());
    }
    // The server never reads what the program wrote since the link died.
    ASSERT_TRUE(server->Drop(connection));
    EXPECT_EQ(ServerHolds("100002").phones, c.serverDoesTheSave ? kSavedIntoStall : kSavedFirst);
    if (c.changedElsewhere) {
        ASSERT_NO_FATAL_FAILURE(SaveElsewhere(kElsewhere));
    }

    if (c.ending == Ending::Close) {
        session = NewSession(u"111111");
        session->SetAccountId(kAccount);
        EXPECT_EQ(PhonesRows(), c.putBack ? 3u : 2u) << "kept across the close";
    }
    ASSERT_NE(SignOnLooping(), 0u);
    EXPECT_TRUE(WaitUntil([&] {
        waiter.RunActions();
        return ServerHolds("100002").phones == c.held && ListShows(u"100002").phones == c.held;
    })) << ServerHolds("100002")
        << "; the list: " << ListShows(u"100002");
    AfterATurn();
    EXPECT_EQ(session->TakePhonesOutcomes(), c.told);
    EXPECT_EQ(PhonesRows(), 0u);
    EXPECT_EQ(ServerHolds("100002").phones, c.held);
}

INSTANTIATE_TEST_SUITE_P(
    , IcqSavedPhones,
    ::testing::Values(
        // The server did the save and never read the put-back.
        SavedPhones{"PutBackThenClose", true, true, false, Ending::Close, kSavedFirst, {}},
        SavedPhones{"PutBackThenGoOffline", true, true, false, Ending::GoOffline, kSavedFirst, {}},
        // The server read nothing: the save is written after the next sign-on.
        SavedPhones{"UnreadThenClose", false, false, false, Ending::Close, kSavedIntoStall, {}},
        SavedPhones{"ChangedElsewhere",
                    false,
                    false,
                    true,
                    Ending::Close,
                    kElsewhere,
                    {{u"100002", kEditChangedElsewhere}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace icqsessiontest
