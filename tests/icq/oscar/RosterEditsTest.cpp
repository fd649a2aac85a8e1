// Edits of the server-side list against the fake service server: the
// acknowledgement and its codes, the free-id searches, and each group and
// contact operation with what it sends and what it leaves in the roster.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

using namespace oscartest;

// Exercises the list edits one operation at a time, from the raw acknowledgement and the id
// searches up to adding, renaming and removing groups and contacts. Start connects the engine to a
// service with scripted codes or whole replies and seeds it with two groups and one contact. Most
// operations open a transaction with 0x11, send adds (0x08), updates (0x09) or deletions (0x0A),
// wait for each code and close with 0x12. The tests compare that sequence and its bytes with what
// the engine then holds, because local lists should change only as far as the server agreed.
SSIUINEntry Contact(const std::string& uin, std::uint16_t groupId, std::uint16_t itemId) {
    SSIUINEntry e;
    e.uin = uin;
    e.groupId = groupId;
    e.itemId = itemId;
    return e;
}

class RosterEdits : public ::testing::Test {
protected:
    // Codes in editResults answer edits in turn, and edits past the end of the list are accepted.
    // An entry in replies takes the place of the normal acknowledgement for its subtype. The seeds
    // are appended, so a test that calls Start in a loop and counts entries has to clear the lists
    // between rounds.
    void Start(std::vector<std::uint16_t> editResults = {},
               std::vector<peer::ScriptedReply> replies = {}) {
        peer::Scenario s = peer::MakeScenario("empty");
        s.editResults = std::move(editResults);
        s.replies = std::move(replies);
        service.emplace(std::move(s));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
        engine.groups.push_back({3, "Friends"});
        engine.groups.push_back({1, "Work"});
        SSIUINEntry ann = Contact("111222", 3, 7);
        ann.nickname = "Ann";
        ann.groupName = "Friends";
        engine.roster.push_back(ann);
    }

    // The family-0x13 subtypes the client has sent, once the last is there.
    std::vector<std::uint16_t> ListSubtypes(std::uint16_t last, size_t index = 0) {
        EXPECT_TRUE(service->Server().WaitForSnac(0x13, last, 5s, index).has_value());
        std::vector<std::uint16_t> out;
        for (const auto& s : service->Server().SnacsOn(service->ConnectionId()))
            if (s.family == 0x13)
                out.push_back(s.subtype);
        return out;
    }

    peer::Bytes Sent(std::uint16_t subtype, size_t index = 0) {
        auto s = service->Server().WaitForSnac(0x13, subtype, 5s, index);
        return s ? s->data : peer::Bytes{};
    }

    // Declared before the service, so the service is destroyed first, while the engine it was
    // connected to still exists.
    RecordingEngine engine;
    std::optional<ServiceServer> service;
};

// Answers a 0x09 with one 0x0E acknowledgement holding exactly these bytes, which allows bodies
// too short for a code. Other tests reuse its answers for further subtypes.
peer::ScriptedReply AckWith(peer::Bytes data) {
    return {0x13, 0x09, {{0x13, 0x0E, 0, std::nullopt, std::move(data)}}, 0};
}

struct AckCase {
    peer::Bytes data;
    int returned;
    std::uint16_t code;
};

// The body is a row of two-byte codes, and the first that is not zero wins: 0, 14, 2 gives 14. An
// odd byte at the end is ignored, so 0, 0, 5 reads as plain success. Without one full code the
// wait fails and leaves the caller's 99 untouched.
TEST_F(RosterEdits, AcknowledgementGivesTheFirstRefusal) {
    const std::vector<AckCase> cases = {
        {{0, 0, 0, 0x0E, 0, 2}, 1, 14},
        {{0, 0, 0, 0}, 1, 0},
        {{0, 0, 5}, 1, 0},
        {{5}, 0, 99},  // shorter than a code: no answer at all
        {{}, 0, 99},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.data));
        Start({}, {AckWith(c.data)});
        std::uint32_t id = 0;
        OscarBytes body(2, 0);
        ASSERT_EQ(engine.SendSnac(0x13, 0x09, &id, &body), OscarResult::Ok);
        std::uint16_t code = 99;
        EXPECT_EQ(engine.WaitSSIAck(&code, id), c.returned);
        EXPECT_EQ(code, c.code);
        service.reset();
    }
}

TEST_F(RosterEdits, StopWhileWaitingForTheAcknowledgementFails) {
    Start({}, {{0x13, 0x08, {}, 0}});  // never acknowledged
    std::uint32_t id = 0;
    OscarBytes body(2, 0);
    ASSERT_EQ(engine.SendSnac(0x13, 0x08, &id, &body), OscarResult::Ok);
    // The event is set before the wait begins, so the wait has to notice a stop that has already
    // happened.
    platform::SetEvent(service->StopEvent());
    std::uint16_t code = 0;
    EXPECT_EQ(engine.WaitSSIAck(&code, id), 0);
}

struct UnansweredCase {
    const char* name;
    std::function<int(ICQLib&, std::uint16_t*)> operation;
    std::vector<std::uint16_t> subtypes;
};

// An acknowledgement without a code answers nothing: the operation fails
// with 4 where it waited, and only a contact step that failed still ends
// its transaction.
TEST_F(RosterEdits, WithoutAnAcknowledgementOnlyAFailedContactStepEndsItsTransaction) {
    const UnansweredCase cases[] = {
        {"add a group",
         [](ICQLib& e, std::uint16_t* r) { return e.AddSSIGroup("Family", nullptr, r); },
         {0x11, 0x08}},
        {"rename a group",
         [](ICQLib& e, std::uint16_t* r) { return e.RenameSSIGroup("Friends", "Pals", r); },
         {0x11, 0x09}},
        {"remove a group",
         [](ICQLib& e, std::uint16_t* r) { return e.RemoveSSIGroup("Friends", r); },
         {0x11, 0x0A, 0x09}},
        {"add a contact",
         [](ICQLib& e, std::uint16_t* r) { return e.AddSSIContact("555666", "Bo", "Work", r); },
         {0x11, 0x08, 0x12}},
        {"rename a contact",
         [](ICQLib& e, std::uint16_t* r) { return e.RenameSSIContact("111222", "Annie", r); },
         {0x11, 0x09, 0x12}},
        {"remove a contact",
         [](ICQLib& e, std::uint16_t* r) { return e.RemoveSSIContact("111222", r); },
         {0x11, 0x0A, 0x12}},
        {"move a contact",
         [](ICQLib& e, std::uint16_t* r) { return e.MoveSSIContactToGroup("111222", "Work", r); },
         {0x09, 0x11, 0x0A, 0x08, 0x12}},
    };
    for (const UnansweredCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Adds, updates and deletions all get an acknowledgement with an empty body, so whichever
        // step an operation waits for first is the one that fails.
        Start({}, {AckWith({}),
                   {0x13, 0x08, AckWith({}).answers, 0},
                   {0x13, 0x0A, AckWith({}).answers, 0}});
        std::uint16_t result = 99;
        EXPECT_EQ(c.operation(engine, &result), 0);
        EXPECT_EQ(result, 4);
        // A transaction start of our own marks where the operation ended.
        ASSERT_EQ(engine.SendSSIEditStart(), 1);
        // The marker adds one more 0x11 to the expected list. With one start from the operation
        // and one from the marker, the wait is for index 1, and by then everything the operation
        // sent has arrived ahead of it.
        std::vector<std::uint16_t> expected = c.subtypes;
        expected.push_back(0x11);
        size_t starts = static_cast<size_t>(std::count(expected.begin(), expected.end(), 0x11));
        EXPECT_EQ(ListSubtypes(0x11, starts - 1), expected);
        EXPECT_EQ(engine.groups.size(), 2u);
        EXPECT_EQ(engine.roster.size(), 1u);
        service.reset();
        engine.CloseSession();
        engine.roster.clear();
        engine.groups.clear();
    }
}

// Group ids take the lowest gap: 1, 2 and 4 give 3. Item ids have to avoid five sources, namely
// the privacy item, the roster, the own icons, the ids noted as used and the visible list; each
// entry here blocks the next number, which moves the answer to 5 and then to 6.
TEST_F(RosterEdits, FreeIdSearches) {
    Start();
    engine.groups = {};
    EXPECT_EQ(engine.GetFreeGroupId(), 1);
    engine.groups.push_back({1, "a"});
    engine.groups.push_back({2, "b"});
    engine.groups.push_back({4, "c"});
    EXPECT_EQ(engine.GetFreeGroupId(), 3);

    engine.roster = {};
    engine.privacyItemId = 1;
    engine.roster.push_back(Contact("123", 1, 2));
    ICQContactIcon icon;
    icon.itemId = 3;
    engine.ownIcons.push_back(icon);
    engine.usedItemIds.insert(4);
    EXPECT_EQ(engine.GetFreeItemId(), 5);
    engine.visibleList.push_back(Contact("456", 0, 5));
    EXPECT_EQ(engine.GetFreeItemId(), 6);
}

// The search gives the same id until something takes it. A contact on start and a group on start +
// 1 both count as taken, so it walks on to start + 2.
TEST_F(RosterEdits, SeededSearchWalksPastRosterAndGroupIds) {
    Start();
    engine.roster = {};
    engine.groups = {};
    std::uint16_t start = engine.GetFreeItemIdFromSeed();
    ASSERT_NE(start, 0);
    EXPECT_EQ(engine.GetFreeItemIdFromSeed(), start);
    engine.roster.push_back(Contact("123", 1, start));
    engine.groups.push_back({static_cast<std::uint16_t>(start + 1), "g"});
    EXPECT_EQ(engine.GetFreeItemIdFromSeed(), start + 2);
}

// 0 means that no id is free, and the search has to stop after one round instead of walking on
// forever.
TEST_F(RosterEdits, SeededSearchEndsWhenEveryIdIsTaken) {
    Start();
    engine.roster = {};
    engine.groups = {};
    for (std::uint32_t id = 1; id <= 0x7FFF; ++id)
        engine.groups.push_back({static_cast<std::uint16_t>(id), ""});
    EXPECT_EQ(engine.GetFreeItemIdFromSeed(), 0);
}

// A normal group lists the item ids of its contacts, while group 0 lists the group ids in the
// engine's order, 3 then 1. A group without contacts is sent with no 0xC8 TLV at all.
TEST_F(RosterEdits, GroupUpdatesListMembersOrGroups) {
    Start();
    engine.roster.push_back(Contact("333444", 3, 9));
    std::uint32_t id = 0;
    ASSERT_EQ(engine.SendGroupUpdate(3, &id), 1);
    EXPECT_EQ(Sent(0x09, 0), peer::ListItemBytes({"Friends", 3, 0, 1, {{0xC8, {0, 7, 0, 9}}}}));
    ASSERT_EQ(engine.SendGroupUpdate(1, &id), 1);
    EXPECT_EQ(Sent(0x09, 1), peer::ListItemBytes({"Work", 1, 0, 1, {}}));
    ASSERT_EQ(engine.SendGroupUpdate(0, &id), 1);
    EXPECT_EQ(Sent(0x09, 2), peer::ListItemBytes({"", 0, 0, 1, {{0xC8, {0, 3, 0, 1}}}}));
    EXPECT_EQ(engine.SendGroupUpdate(8, &id), 0);
}

// Ids 1 and 3 are in use, so the new group gets 2. The master group is updated after the add, with
// the new id at the end.
TEST_F(RosterEdits, AddedGroupIsListedInTheMasterGroup) {
    Start();
    std::uint16_t newId = 0, result = 99;
    ASSERT_EQ(engine.AddSSIGroup("Family", &newId, &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(newId, 2);
    EXPECT_EQ(ListSubtypes(0x12), (std::vector<std::uint16_t>{0x11, 0x08, 0x09, 0x12}));
    EXPECT_EQ(Sent(0x08), peer::ListItemBytes({"Family", 2, 0, 1, {}}));
    EXPECT_EQ(Sent(0x09), peer::ListItemBytes({"", 0, 0, 1, {{0xC8, {0, 3, 0, 1, 0, 2}}}}));
    EXPECT_EQ(engine.FindGroupIndexByName("Family"), 2);
}

TEST_F(RosterEdits, RefusedGroupIsAFailureWithoutMasterUpdate) {
    Start({3});
    std::uint16_t newId = 0, result = 0;
    EXPECT_EQ(engine.AddSSIGroup("Family", &newId, &result), 0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(ListSubtypes(0x12), (std::vector<std::uint16_t>{0x11, 0x08, 0x12}));
    EXPECT_EQ(engine.groups.size(), 2u);
}

// The server takes the group but refuses the master update with 5, which fails the call and leaves
// newId alone. An empty name gives 10, yet with ids 1 to 0xFFFD taken the same empty name gives
// 12, so the id is looked for before the name is checked. Neither of those two calls opens a
// transaction.
TEST_F(RosterEdits, GroupAddRefusals) {
    Start({0, 5});
    std::uint16_t newId = 0, result = 0;
    EXPECT_EQ(engine.AddSSIGroup("Family", &newId, &result), 0);
    EXPECT_EQ(result, 5);
    EXPECT_EQ(newId, 0);
    EXPECT_EQ(engine.AddSSIGroup("", &newId, &result), 0);
    EXPECT_EQ(result, 10);
    engine.groups = {};
    for (std::uint32_t id = 1; id < 0xFFFE; ++id)
        engine.groups.push_back({static_cast<std::uint16_t>(id), "g"});
    EXPECT_EQ(engine.AddSSIGroup("", &newId, &result), 0);
    EXPECT_EQ(result, 12);
    EXPECT_EQ(service->Server().SnacsOf(0x13, 0x11).size(), 1u);
}

// The update carries the new name without a member list, although Ann is in the group. Contacts
// keep a copy of their group's name, so it has to change in the roster as well.
TEST_F(RosterEdits, RenamedGroupRenamesItsContacts) {
    Start();
    std::uint16_t result = 99;
    ASSERT_EQ(engine.RenameSSIGroup("Friends", "Pals", &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Sent(0x09), peer::ListItemBytes({"Pals", 3, 0, 1, {}}));
    EXPECT_EQ(engine.groups[0].name, "Pals");
    EXPECT_EQ(engine.roster[0].groupName, "Pals");
    EXPECT_EQ(engine.RenameSSIGroup("Nobody", "x", &result), 0);
    EXPECT_EQ(result, 2);
}

struct AddCase {
    std::vector<std::uint16_t> codes;
    int returned;
    std::uint16_t result;
    int addsSent;
    bool appended;
};

// Code 14 is the one refusal that is tried again, this time with an empty 0x66 TLV as the waiting
// mark; 14 then 0 is a success with two adds. A second 14 is final, and any other code, such as 3,
// ends after one add.
TEST_F(RosterEdits, AddingAContactAndAuthorisationRequired) {
    const std::vector<AddCase> cases = {
        {{0}, 1, 0, 1, true},
        {{14, 0}, 1, 0, 2, true},
        {{14, 14}, 0, 14, 2, false},
        {{3}, 0, 3, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.codes));
        Start(c.codes);
        std::uint16_t result = 99;
        EXPECT_EQ(engine.AddSSIContact("565656", "Sue", "Work", &result), c.returned);
        EXPECT_EQ(result, c.result);
        // Called only for its wait: once 0x12 has arrived, the count of adds is complete.
        ListSubtypes(0x12);
        EXPECT_EQ(service->Server().SnacsOf(0x13, 0x08).size(), size_t(c.addsSent));
        int found = engine.FindContactIndexByUIN("565656");
        EXPECT_EQ(found >= 0, c.appended);
        if (c.appended) {
            const SSIUINEntry& sue = engine.roster[size_t(found)];
            EXPECT_EQ(sue.awaitingAuthorization, c.addsSent == 2 ? 1 : 0);
            EXPECT_EQ(sue.groupName, "Work");
            // The group Work has id 1 too. This search does not look at group ids, unlike the
            // seeded one.
            EXPECT_EQ(sue.itemId, 1);
            EXPECT_EQ(Sent(0x09), peer::ListItemBytes({"Work", 1, 0, 1, {{0xC8, {0, 1}}}}));
        }
        if (c.addsSent == 2) {
            EXPECT_EQ(Sent(0x08, 1),
                      peer::ListItemBytes(
                          {"565656", 1, 1, 0, {{0x131, peer::ToBytes("Sue")}, {0x66, {}}}}));
        }
        engine.roster = {};
        engine.groups = {};
        service.reset();
    }
}

// An unknown group is noticed inside the transaction, which is opened and closed around nothing.
// An invalid uin is turned away earlier, before result is written, so 99 stays.
TEST_F(RosterEdits, AddingToAnUnknownGroupOrAnInvalidUin) {
    Start();
    std::uint16_t result = 99;
    EXPECT_EQ(engine.AddSSIContact("565656", "Sue", "Nowhere", &result), 0);
    EXPECT_EQ(result, 2);
    EXPECT_EQ(ListSubtypes(0x12), (std::vector<std::uint16_t>{0x11, 0x12}));
    result = 99;
    EXPECT_EQ(engine.AddSSIContact("56", "Sue", "Work", &result), 0);
    EXPECT_EQ(result, 99);
    EXPECT_EQ(engine.AddSSIContact("565656", "Sue", "Work", nullptr), 1);
}

TEST_F(RosterEdits, RenamingAContact) {
    Start({0, 7});
    std::uint16_t result = 99;
    ASSERT_EQ(engine.RenameSSIContact("111222", "Annie", &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Sent(0x09),
              peer::ListItemBytes({"111222", 3, 7, 0, {{0x131, peer::ToBytes("Annie")}}}));
    EXPECT_EQ(engine.roster[0].nickname, "Annie");
    EXPECT_EQ(engine.RenameSSIContact("111222", "X", &result), 0);
    EXPECT_EQ(result, 7);
    EXPECT_EQ(engine.roster[0].nickname, "Annie");
}

// The item is replaced instead of updated. The new one takes the lowest free id, 1 in place of 7,
// and since the server accepted it without the mark, the contact no longer waits. The group update
// is needed to list the new id.
TEST_F(RosterEdits, RenamingAContactAwaitingAuthorisationAddsItAgain) {
    Start();
    engine.roster[0].awaitingAuthorization = 1;
    std::uint16_t result = 99;
    ASSERT_EQ(engine.RenameSSIContact("111222", "Annie", &result), 1);
    EXPECT_EQ(ListSubtypes(0x12), (std::vector<std::uint16_t>{0x11, 0x0A, 0x08, 0x09, 0x12}));
    ASSERT_EQ(engine.roster.size(), 1u);
    EXPECT_EQ(engine.roster[0].itemId, 1);
    EXPECT_EQ(engine.roster[0].awaitingAuthorization, 0);
    EXPECT_EQ(Sent(0x09), peer::ListItemBytes({"Friends", 3, 0, 1, {{0xC8, {0, 1}}}}));
}

struct ReAddCase {
    const char* name;
    std::vector<std::uint16_t> codes;  // delete, add, then the add again or the put-back
    std::vector<std::uint16_t> subtypes;
    std::uint16_t result;
    std::uint16_t itemId;  // of the one entry left
    std::uint8_t awaiting;
};

// A rename that cannot finish leaves the uin listed once, as it was.
TEST_F(RosterEdits, RefusedStepOfARenameAwaitingAuthorisationLeavesTheListAsItWas) {
    // A refused deletion stops the rename before any add. After an accepted one, the old item has
    // to be put back: 0, 3, 0 reads as deletion, add, put-back, and 0, 14, 14, 0 has the marked
    // add in between.
    const ReAddCase cases[] = {
        {"delete refused", {2}, {0x11, 0x0A, 0x12}, 2, 7, 1},
        {"add refused", {0, 3, 0}, {0x11, 0x0A, 0x08, 0x08, 0x12}, 3, 7, 1},
        {"add refused twice", {0, 14, 14, 0}, {0x11, 0x0A, 0x08, 0x08, 0x08, 0x12}, 14, 7, 1},
    };
    for (const ReAddCase& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.codes);
        engine.roster[0].awaitingAuthorization = 1;
        std::uint16_t result = 99;
        EXPECT_EQ(engine.RenameSSIContact("111222", "Annie", &result), 0);
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(ListSubtypes(0x12), c.subtypes);
        ASSERT_EQ(engine.roster.size(), 1u);
        EXPECT_EQ(engine.roster[0].itemId, c.itemId);
        EXPECT_EQ(engine.roster[0].nickname, "Ann");
        EXPECT_EQ(engine.roster[0].awaitingAuthorization, c.awaiting);
        // The item put back is the one that was there, awaiting authorisation.
        if (c.subtypes.size() > 3) {
            // Apart from 0x11, 0x0A and 0x12, every subtype listed is an add, so the last add has
            // index size - 4: five subtypes give 1, six give 2.
            EXPECT_EQ(Sent(0x08, c.subtypes.size() - 4),
                      peer::ListItemBytes(
                          {"111222", 3, 7, 0, {{0x131, peer::ToBytes("Ann")}, {0x66, {}}}}));
        }
        service.reset();
        engine.CloseSession();
        engine.roster.clear();
        engine.groups.clear();
    }
}

// The first removal sends four SNACs and the second three, because a contact in group 0 belongs to
// no group that would need an update.
TEST_F(RosterEdits, RemovingAContact) {
    Start();
    engine.roster.push_back(Contact("333444", 0, 9));
    std::uint16_t result = 99;
    ASSERT_EQ(engine.RemoveSSIContact("111222", &result), 1);
    EXPECT_EQ(Sent(0x09), peer::ListItemBytes({"Friends", 3, 0, 1, {}}));
    ASSERT_EQ(engine.RemoveSSIContact("333444", &result), 1);
    EXPECT_EQ(ListSubtypes(0x12, 1).size(), 7u);  // no group update for group 0
    EXPECT_TRUE(engine.roster.empty());
    EXPECT_EQ(engine.RemoveSSIContact("999999", &result), 0);
    EXPECT_EQ(result, 2);
}

// The update carries the whole item, so the nickname, the other text and the 0x6D bytes go along
// with the four phones. The phones land in itemTexts from slot 2 to slot 6, next to slot 1, which
// the call leaves as it was.
TEST_F(RosterEdits, PhoneTextsGoBackWithTheFullItemAndStayOnceAcknowledged) {
    Start();
    engine.roster[0].itemBytes6D = OscarBytes(1, 1);
    engine.roster[0].itemTexts[1] = "x";
    EXPECT_EQ(engine.UpdateContactPhones("999999", "1", "2", "3", "4"), 0);
    ASSERT_EQ(engine.UpdateContactPhones("111222", "1", "2", "3", "4"), 1);
    EXPECT_EQ(Sent(0x09), peer::ListItemBytes({"111222",
                                               3,
                                               7,
                                               0,
                                               {{0x131, peer::ToBytes("Ann")},
                                                {0x13A, {'1'}},
                                                {0x158, {'2'}},
                                                {0x138, {'3'}},
                                                {0x159, {'4'}},
                                                {0x137, {'x'}},
                                                {0x6D, {1}}}}));
    EXPECT_EQ(service->Server().SnacsOf(0x13, 0x09).size(), 1u);
    EXPECT_EQ(engine.roster[0].itemTexts[2], "1");
    EXPECT_EQ(engine.roster[0].itemTexts[6], "4");
    SSIContactListItem item;
    // The roster has one entry, so index 1 is out of range and the item gets no TLVs.
    EXPECT_EQ(engine.FillContactItemTLVs(1, item), 0);
    EXPECT_TRUE(item.tlvs.empty());
}

// A refusal, or an edit that never went out, leaves the texts the server holds.
TEST_F(RosterEdits, PhoneTextsTheServerDoesNotTakeAreNotKept) {
    struct Case {
        const char* name;
        std::vector<std::uint16_t> results;
        bool stopping;
    };
    // Both cases end before a code of 0 comes back, which is the condition for storing new texts:
    // slot 2 keeps its old number and slot 5 stays empty.
    const Case cases[] = {
        {"refused", {0x000A}, false},
        {"the connection is stopping", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.results);
        engine.roster[0].itemTexts[2] = "79160000000";
        if (c.stopping) {
            platform::SetEvent(service->StopEvent());
        }
        EXPECT_EQ(engine.UpdateContactPhones("111222", "1", "2", "3", "4"), 0);
        EXPECT_EQ(engine.roster[0].itemTexts[2], "79160000000");
        EXPECT_EQ(engine.roster[0].itemTexts[5], "");
        // The session is closed and the lists emptied so that the next Start can connect again and
        // seed index 0 with Ann.
        service.reset();
        engine.CloseSession();
        engine.roster.clear();
        engine.groups.clear();
    }
}

}  // namespace
