// The server-side list of a new account has no group. The session makes one
// ("Общие") before the first contact goes in, and from then on holds what the
// server holds: the group, the contact in the group's member list, the
// contacts that follow in the same group. A group the server holds stays in
// the session's list also while it is empty.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "icq/session/CICQConnectionThread.h"
#include "tests/icq/session/IcqSessionFixture.h"

namespace {

using namespace icqsessiontest;
using Key = std::pair<std::uint16_t, std::uint16_t>;

constexpr Key kEditStart{0x13, 0x11}, kEditEnd{0x13, 0x12}, kAdd{0x13, 0x08}, kModify{0x13, 0x09},
    kDelete{0x13, 0x0A};

std::atomic<int> g_answers{0};
std::atomic<std::uintptr_t> g_source{0};
std::atomic<std::uintptr_t> g_parameter{0};

int HearAnswer(IObjectSignalHandler*, std::uintptr_t source, std::uintptr_t parameter) {
    g_source = source;
    g_parameter = parameter;
    ++g_answers;
    return 0;
}

class IcqFirstGroup : public IcqSession {
protected:
    void SignOnWith(peer::Roster roster) {
        peer::Scenario scenario = peer::MakeScenario("empty");
        scenario.keepLists = true;
        scenario.rosters["111111"] = std::move(roster);
        Start(std::move(scenario));
        service = SignOnReady();
        ASSERT_NE(service, 0u);
        // The privacy item that the status needs is in before anything counts.
        ASSERT_TRUE(WaitUntil([&] {
            const auto list = server->ListOf("111111");
            return list.has_value() && !list->otherItems.empty();
        }));
        for (const auto& v : server->Violations()) ADD_FAILURE() << v;
        server->ClearRecords();
    }

    // The session's answer to the add, once it came.
    bool Add(const std::u16string& uin, const std::u16string& nickname) {
        g_answers = 0;
        AnswerTarget target;
        target.callback = &HearAnswer;
        session->AddContact(uin, nickname, 0, u"", &target);
        return WaitUntil([&] {
            waiter.RunActions();
            return g_answers == 1;
        });
    }

    // The list edits the service connection got since the sign-on.
    std::vector<Key> Edits() {
        std::vector<Key> keys;
        for (const auto& s : server->SnacsOn(service)) {
            const Key key{s.family, s.subtype};
            if (key == kEditStart || key == kEditEnd || key == kAdd || key == kModify ||
                key == kDelete)
                keys.push_back(key);
        }
        return keys;
    }
    std::vector<Key> EditsOnce(std::size_t count) {
        WaitUntil([&] { return Edits().size() >= count; }, 5s);
        return Edits();
    }

    // The session's groups by name, each with its members' uids.
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> ShownGroups() {
        std::vector<std::pair<std::u16string, std::vector<std::u16string>>> shown;
        CCntList* list = session->GetContactList();
        ZENTO_CAutoCriticalSection guard(&list->lock);
        for (const auto& [id, group] : list->groups) {
            ZENTO_CAutoCriticalSection groupGuard(&group->lock);
            std::vector<std::u16string> members;
            for (const auto& [uid, member] : group->members) members.push_back(uid);
            shown.emplace_back(group->nickname, members);
        }
        return shown;
    }

    std::uint64_t service = 0;
};

using Shown = std::vector<std::pair<std::u16string, std::vector<std::u16string>>>;

TEST_F(IcqFirstGroup, TheFirstContactGoesIntoAGroupMadeFirstAndTheNextIntoTheSame) {
    ASSERT_NO_FATAL_FAILURE(SignOnWith({}));
    ASSERT_TRUE(Add(u"100001", u"Анна"));
    EXPECT_EQ(g_source, kAnswerReceived);
    EXPECT_EQ(g_parameter, kEditTaken);
    EXPECT_EQ(EditsOnce(8), (std::vector<Key>{kEditStart, kAdd, kModify, kEditEnd, kEditStart, kAdd,
                                              kModify, kEditEnd}));
    std::optional<peer::Roster> held = server->ListOf("111111");
    ASSERT_EQ(held->groups.size(), 1u);
    EXPECT_EQ(held->groups[0].id, 1);
    EXPECT_EQ(held->groups[0].name, "Общие");
    ASSERT_EQ(held->buddies.size(), 1u);
    const std::uint16_t anna = held->buddies[0].itemId;
    EXPECT_EQ(held->buddies[0].groupId, 1);
    EXPECT_EQ(held->members[1], std::vector<std::uint16_t>{anna});
    EXPECT_TRUE(WaitUntil([&] { return ShownGroups() == Shown{{u"Общие", {u"100001"}}}; }));

    server->ClearRecords();
    ASSERT_TRUE(Add(u"100002", u"Борис"));
    EXPECT_EQ(g_parameter, kEditTaken);
    EXPECT_EQ(EditsOnce(4), (std::vector<Key>{kEditStart, kAdd, kModify, kEditEnd}));
    held = server->ListOf("111111");
    ASSERT_EQ(held->groups.size(), 1u);
    ASSERT_EQ(held->buddies.size(), 2u);
    EXPECT_EQ(held->buddies[1].groupId, 1);
    EXPECT_EQ(held->members[1], (std::vector<std::uint16_t>{anna, held->buddies[1].itemId}));
    EXPECT_TRUE(WaitUntil([&] {
        return ShownGroups() == Shown{{u"Общие", {u"100001", u"100002"}}};
    }));
}

// The group is refused by the server (code 0x000A), or no answer to it came
// before the connection went: the contact is not sent, and only the first is
// a refusal.
TEST_F(IcqFirstGroup, AGroupNotMadeSendsNoContactAndIsARefusalOnlyWhenTheServerSaidSo) {
    struct Case {
        const char* name;
        bool refuse;
        std::uintptr_t source;
        std::vector<Key> edits;
    };
    const Case cases[] = {
        {"refused", true, kAnswerReceived, {kEditStart, kAdd, kEditEnd}},
        {"no answer", false, kAnswerNoReply, {kEditStart, kAdd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        session.reset();
        ASSERT_NO_FATAL_FAILURE(SignOnWith({}));
        if (c.refuse) {
            server->UpdateScenario([](peer::Scenario& s) { s.editResults = {0x000A}; });
        } else {
            server->UpdateScenario([](peer::Scenario& s) {
                s.replies.push_back({0x0013, 0x0008, {}, 1});
            });
        }
        g_answers = 0;
        AnswerTarget target;
        target.callback = &HearAnswer;
        session->AddContact(u"100001", u"Анна", 0, u"", &target);
        if (!c.refuse) {
            ASSERT_TRUE(server->WaitForSnac(0x0013, 0x0008, 5s).has_value());
            ASSERT_TRUE(server->Drop(service));
        }
        ASSERT_TRUE(WaitUntil([&] {
            waiter.RunActions();
            return g_answers == 1;
        }));
        EXPECT_EQ(g_source, c.source);
        EXPECT_EQ(g_parameter, kEditRefused);
        EXPECT_EQ(EditsOnce(c.edits.size()), c.edits);
        EXPECT_TRUE(server->ListOf("111111")->groups.empty());
        EXPECT_TRUE(server->ListOf("111111")->buddies.empty());
        for (const auto& v : server->Violations()) ADD_FAILURE() << v;
    }
}

// A group the server holds stays in the session's list while no contact is
// in it: the screens offer it to put a contact into.
TEST_F(IcqFirstGroup, AnEmptyGroupOfTheServerIsInTheList) {
    peer::Roster roster;
    roster.groups = {{1, "Друзья"}, {2, "Работа"}};
    roster.buddies = {{"100003", "Вера", 2, 201, false, {}}};
    ASSERT_NO_FATAL_FAILURE(SignOnWith(roster));
    EXPECT_EQ(ShownGroups(), (Shown{{u"Друзья", {}}, {u"Работа", {u"100003"}}}));
    session->DeleteContact(u"100003");
    EXPECT_TRUE(WaitUntil([&] {
        return ShownGroups() == Shown{{u"Друзья", {}}, {u"Работа", {}}};
    }));
}

}  // namespace
