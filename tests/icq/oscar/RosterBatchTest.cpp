// Batch, move and client-side removal edits against the fake service server.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

using namespace oscartest;

// Runs an engine through batch edits, moves and removals, and checks the codes handed back, the
// SNACs the server received and the roster and groups the engine is left with. Start scripts the
// server's result codes, connects and fills the engine; it has to run before ListSubtypes and
// Sent, which read from the service it creates. The server uses up the codes in the order the
// edits reach it, so a scripted list follows the steps of the edit under test: for a move, the
// deletion, the add, then whatever repairs a refusal.
SSIUINEntry Contact(const std::string& uin, std::uint16_t groupId, std::uint16_t itemId) {
    SSIUINEntry e;
    e.uin = uin;
    e.groupId = groupId;
    e.itemId = itemId;
    return e;
}

// The parameters name the group before the nickname, while the aggregate takes the nickname first,
// so the two swap here. 77 is a code no test scripts: a record that still holds it was never given
// a result.
ICQLib::SSITransactContact Record(const std::string& uin, const std::string& group = "",
                                  const std::string& nickname = "") {
    return {uin, nickname, group, 77};
}

class RosterBatch : public ::testing::Test {
protected:
    // Once editResults runs out, further edits are accepted, so Start() alone refuses nothing.
    // Groups and contacts go straight into the engine without being sent. Group 9 stands before
    // group 4, so an edit that orders its updates by id can be told from one that follows the
    // list.
    void Start(std::vector<std::uint16_t> editResults = {}) {
        peer::Scenario s = peer::MakeScenario("empty");
        s.editResults = std::move(editResults);
        service.emplace(std::move(s));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
        engine.groups.push_back({9, "Nine"});
        engine.groups.push_back({4, "Four"});
        engine.roster.push_back(Contact("111111", 9, 10));
        engine.roster.push_back(Contact("222222", 4, 11));
        engine.roster.push_back(Contact("333333", 9, 12));
        engine.roster[0].groupName = engine.roster[2].groupName = "Nine";
        engine.roster[1].groupName = "Four";
    }

    // Waits for occurrence number index of last before reading, because the server receives on its
    // own time and an early look could miss the end. Index 1 suits an edit made of two
    // transactions.
    std::vector<std::uint16_t> ListSubtypes(std::uint16_t last, size_t index = 0) {
        EXPECT_TRUE(service->Server().WaitForSnac(0x13, last, 5s, index).has_value());
        std::vector<std::uint16_t> out;
        for (const auto& s : service->Server().SnacsOn(service->ConnectionId()))
            if (s.family == 0x13)
                out.push_back(s.subtype);
        return out;
    }

    // A SNAC that does not arrive within five seconds gives empty bytes, which then fail the
    // caller's comparison.
    peer::Bytes Sent(std::uint16_t family, std::uint16_t subtype, size_t index = 0) {
        auto s = service->Server().WaitForSnac(family, subtype, 5s, index);
        return s ? s->data : peer::Bytes{};
    }

    RecordingEngine engine;
    std::optional<ServiceServer> service;
};

// Both groups travel in one SNAC, in the order of the ids passed. Group 5 has no contacts and
// still carries a 0xC8 TLV without data, whereas the updates after a batch removal leave the TLV
// out.
TEST_F(RosterBatch, GroupUpdatesCarryAnEmptyMemberListToo) {
    Start();
    engine.groups.push_back({5, "Empty"});
    ZENTO_CVector<unsigned short> ids;
    ids.push_back(5);
    ids.push_back(4);
    ASSERT_EQ(engine.SendGroupUpdates(&ids, nullptr), 1);
    peer::Bytes expected = peer::ListItemBytes({"Empty", 5, 0, 1, {{0xC8, {}}}});
    peer::Bytes four = peer::ListItemBytes({"Four", 4, 0, 1, {{0xC8, {0, 11}}}});
    expected.insert(expected.end(), four.begin(), four.end());
    EXPECT_EQ(Sent(0x13, 0x09), expected);
    // One unknown group id fails the whole call, although 5 and 4 are still in the list.
    ids.push_back(8);
    EXPECT_EQ(engine.SendGroupUpdates(&ids, nullptr), 0);
}

// The contacts touch groups 9, 4 and 9, yet each group is updated once, after the last deletion,
// and in ascending id order: 4, then 9. The skipped fourth record does not turn the return value
// into a failure.
TEST_F(RosterBatch, BatchRemovalUpdatesEachGroupOnceInOrder) {
    Start({0, 0, 0});
    ZENTO_CVector<ICQLib::SSITransactContact> batch;
    batch.push_back(Record("111111"));
    batch.push_back(Record("222222"));
    batch.push_back(Record("333333"));
    batch.push_back(Record("12"));
    ASSERT_EQ(engine.RemoveSSIContacts(&batch), 1);
    EXPECT_EQ(ListSubtypes(0x12),
              (std::vector<std::uint16_t>{0x11, 0x0A, 0x0A, 0x0A, 0x09, 0x09, 0x12}));
    EXPECT_EQ(Sent(0x13, 0x09, 0), peer::ListItemBytes({"Four", 4, 0, 1, {}}));
    EXPECT_EQ(Sent(0x13, 0x09, 1), peer::ListItemBytes({"Nine", 9, 0, 1, {}}));
    EXPECT_TRUE(engine.roster.empty());
    EXPECT_EQ(batch[0].result, 0);
    EXPECT_EQ(batch[3].result, 77);  // an invalid uin keeps what the caller set
}

// The server's codes 0 and 3 answer the first two records; the third gets 2 from the engine
// itself, as its group is unknown. Neither refusal stops the batch or changes its return value.
TEST_F(RosterBatch, BatchAddReportsEachRecord) {
    Start({0, 3});
    ZENTO_CVector<ICQLib::SSITransactContact> batch;
    batch.push_back(Record("444444", "Four", "Dee"));
    batch.push_back(Record("555555", "Four"));
    batch.push_back(Record("666666", "Nowhere"));
    ASSERT_EQ(engine.AddSSIContacts(&batch), 1);
    EXPECT_EQ(batch[0].result, 0);
    EXPECT_EQ(batch[1].result, 3);
    EXPECT_EQ(batch[2].result, 2);
    EXPECT_EQ(engine.FindContactIndexByUIN("555555"), -1);
    EXPECT_EQ(Sent(0x13, 0x09), peer::ListItemBytes({"Four", 4, 0, 1, {{0xC8, {0, 11, 0, 1}}}}));
}

// The codes answer the deletion, the add and the group update. A record's result covers only its
// own contact steps, so it reads 0 while the return value reports the refused update; a caller has
// to look at both.
TEST_F(RosterBatch, RefusedGroupUpdateFailsTheBatch) {
    Start({0, 0, 9});
    ZENTO_CVector<ICQLib::SSITransactContact> rename;
    rename.push_back(Record("222222", "", "Bee"));
    engine.roster[1].awaitingAuthorization = 1;  // renamed by delete and add
    EXPECT_EQ(engine.RenameSSIContacts(&rename), 0);
    EXPECT_EQ(rename[0].result, 0);
    EXPECT_EQ(ListSubtypes(0x12), (std::vector<std::uint16_t>{0x11, 0x0A, 0x08, 0x09, 0x12}));
}

TEST_F(RosterBatch, MovingAContactReAddsItUnderASeededId) {
    Start();
    engine.roster[0].nickname = "Ann";
    std::uint16_t result = 99;
    // Read before the move, since the search repeats its answer only until an entry takes that id.
    std::uint16_t seeded = engine.GetFreeItemIdFromSeed();
    ASSERT_EQ(engine.MoveSSIContactToGroup("111111", "Four", &result), 1);
    EXPECT_EQ(result, 0);
    // One 0x09 goes out before the transaction starts, so the updates that follow the move are
    // found at index 1.
    EXPECT_EQ(ListSubtypes(0x12), (std::vector<std::uint16_t>{0x09, 0x11, 0x0A, 0x08, 0x09, 0x12}));
    auto removal = service->Server().WaitForSnac(0x13, 0x0A, 5s);
    ASSERT_TRUE(removal.has_value());
    EXPECT_EQ(removal->requestId, 0x3000Au);
    EXPECT_EQ(removal->data,
              peer::ListItemBytes({"111111", 9, 10, 0, {{0x131, peer::ToBytes("Ann")}}}));
    EXPECT_EQ(Sent(0x13, 0x08),
              peer::ListItemBytes({"111111", 4, seeded, 0, {{0x131, peer::ToBytes("Ann")}}}));
    EXPECT_EQ(engine.roster[0].groupId, 4);
    EXPECT_EQ(engine.roster[0].groupName, "Four");
    EXPECT_EQ(engine.roster[0].itemId, seeded);
    // The moved contact keeps its place in the roster, ahead of 222222.
    peer::Bytes four = peer::ListItemBytes(
        {"Four", 4, 0, 1, {{0xC8, {std::uint8_t(seeded >> 8), std::uint8_t(seeded), 0, 11}}}});
    peer::Bytes updates = four;
    peer::Bytes nine = peer::ListItemBytes({"Nine", 9, 0, 1, {{0xC8, {0, 12}}}});
    updates.insert(updates.end(), nine.begin(), nine.end());
    EXPECT_EQ(Sent(0x13, 0x09, 1), updates);
}

TEST_F(RosterBatch, RefusedMoveKeepsTheContact) {
    Start({0, 3});
    std::uint16_t result = 0;
    EXPECT_EQ(engine.MoveContactItem("111111", "Four", &result), 0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(engine.roster[0].groupId, 9);
    EXPECT_EQ(engine.roster[0].itemId, 10);
    EXPECT_EQ(engine.MoveContactItem("111111", "Nowhere", &result), 0);
    EXPECT_EQ(engine.MoveContactItem("999999", "Four", &result), 0);
    EXPECT_EQ(result, 3);  // no code for what never went out
}

// The deletion went through and the add was refused: the contact's item
// goes back where it was, under an id given in turn; refused too, the
// contact is on the server no more, and neither in the roster.
TEST_F(RosterBatch, AMoveWhoseAddIsRefusedPutsTheItemBack) {
    // Each move uses three codes: deletion, add, put-back. The first reads 0, 3, 0 and keeps its
    // contact; the second reads 0, 3, 3 and loses it.
    Start({0, 3, 0, 0, 3, 3});
    engine.roster[0].nickname = "Ann";
    std::uint16_t result = 99;
    EXPECT_EQ(engine.MoveContactItem("111111", "Four", &result), 0);
    EXPECT_EQ(result, 3);
    auto back = service->Server().WaitForSnac(0x13, 0x08, 5s, 1);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->data,
              peer::ListItemBytes({"111111", 9, 10, 0, {{0x131, peer::ToBytes("Ann")}}}));
    EXPECT_NE(back->requestId, 0x30008u);
    EXPECT_EQ(engine.roster[0].uin, "111111");
    EXPECT_EQ(engine.roster[0].groupId, 9);
    EXPECT_EQ(engine.roster[0].itemId, 10);

    EXPECT_EQ(engine.MoveContactItem("333333", "Four", &result), 0);
    EXPECT_EQ(result, 3);
    EXPECT_EQ(Sent(0x13, 0x08, 3), peer::ListItemBytes({"333333", 9, 12, 0, {}}));
    EXPECT_EQ(engine.FindContactIndexByUIN("333333"), -1);
    EXPECT_EQ(engine.roster.size(), 2u);
}

// The deletion was refused, so the contact is not where the roster has it;
// the add the server took would list it twice, and is taken back.
TEST_F(RosterBatch, AMoveWhoseDeletionIsRefusedTakesBackItsAdd) {
    // The add goes out even though the deletion is refused, and the result keeps the deletion's 2
    // rather than the 0 of a later step.
    Start({2, 0});
    std::uint16_t result = 99;
    const std::uint16_t seeded = engine.GetFreeItemIdFromSeed();
    EXPECT_EQ(engine.MoveContactItem("111111", "Four", &result), 0);
    EXPECT_EQ(result, 2);
    // Index 0 was the refused deletion from group 9; index 1 removes the new copy from group 4.
    auto taken = service->Server().WaitForSnac(0x13, 0x0A, 5s, 1);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->data, peer::ListItemBytes({"111111", 4, seeded, 0, {}}));
    EXPECT_EQ(engine.roster[0].groupId, 9);
    EXPECT_EQ(engine.roster[0].itemId, 10);
}

// The server takes a contact that waits for its authorisation back only with
// the waiting mark: the move asks once more with it, and a second refusal
// leaves the roster as it was.
TEST_F(RosterBatch, AMoveRefusedForAuthorisationAddsTheContactBackWaiting) {
    // Codes in order: delete, add, marked add, the two group updates; then
    // the second move's delete, add and marked add.
    Start({0, 14, 0, 0, 0, 0, 14, 14});
    std::uint16_t result = 99;
    std::uint16_t seeded = engine.GetFreeItemIdFromSeed();
    EXPECT_EQ(engine.MoveContactItem("111111", "Four", &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(engine.roster[0].groupId, 4);
    EXPECT_EQ(engine.roster[0].itemId, seeded);
    EXPECT_EQ(engine.roster[0].awaitingAuthorization, 1);
    EXPECT_EQ(Sent(0x13, 0x08, 1), peer::ListItemBytes({"111111", 4, seeded, 0, {{0x66, {}}}}));
    EXPECT_EQ(service->Server().WaitForSnac(0x13, 0x08, 5s, 1)->requestId, 0x30008u);

    // Asked for again, because 111111 now holds the earlier id.
    seeded = engine.GetFreeItemIdFromSeed();
    EXPECT_EQ(engine.MoveContactItem("333333", "Four", &result), 0);
    EXPECT_EQ(result, 14);
    EXPECT_EQ(engine.roster[2].groupId, 9);
    EXPECT_EQ(engine.roster[2].itemId, 12);
    EXPECT_EQ(engine.roster[2].awaitingAuthorization, 0);
    EXPECT_EQ(Sent(0x13, 0x08, 3), peer::ListItemBytes({"333333", 4, seeded, 0, {{0x66, {}}}}));
}

// The move has to find an id before it deletes anything: with none free it ends with 12, and the
// contact is still on the server under its old item.
TEST_F(RosterBatch, MoveReportsNoFreeIdWhenEveryIdIsTaken) {
    Start();
    // Every id the seeded search may give is a group id.
    engine.groups.clear();
    // Four stays findable by name, so the move gets past the group lookup and fails on the id
    // alone.
    engine.groups.push_back({4, "Four"});
    for (std::uint32_t id = 5; id <= 0x7FFF; ++id)
        engine.groups.push_back({static_cast<std::uint16_t>(id), ""});
    engine.groups.push_back({1, "One"});
    engine.groups.push_back({2, "Two"});
    engine.groups.push_back({3, "Three"});
    std::uint16_t result = 0;
    EXPECT_EQ(engine.MoveContactItem("111111", "Four", &result), 0);
    EXPECT_EQ(result, 12);
    EXPECT_EQ(service->Server().SnacsOf(0x13, 0x0A).size(), 0u);
}

// Two transactions follow each other: the first deletes the contacts and updates their group, the
// second deletes the group and updates the master group, which has id 0 and lists group ids
// instead of item ids.
TEST_F(RosterBatch, RemovingAGroupRemovesItsContactsThenTheGroup) {
    Start();
    std::uint16_t result = 99;
    ASSERT_EQ(engine.RemoveSSIGroup("Nine", &result), 1);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(ListSubtypes(0x12, 1),
              (std::vector<std::uint16_t>{0x11, 0x0A, 0x0A, 0x09, 0x12, 0x11, 0x0A, 0x09, 0x12}));
    EXPECT_EQ(Sent(0x13, 0x0A, 2), peer::ListItemBytes({"Nine", 9, 0, 1, {}}));
    EXPECT_EQ(Sent(0x13, 0x09, 1), peer::ListItemBytes({"", 0, 0, 1, {{0xC8, {0, 4}}}}));
    EXPECT_EQ(engine.groups.size(), 1u);
    ASSERT_EQ(engine.RemoveSSIGroup("Four", &result), 1);
    EXPECT_EQ(Sent(0x13, 0x09, 3), peer::ListItemBytes({"", 0, 0, 1, {}}));
    EXPECT_EQ(engine.RemoveSSIGroup("Four", &result), 0);
    EXPECT_EQ(result, 2);
}

// Three zeros answer the two contact deletions and their group update, and 6 refuses the group
// itself. No master update follows, but the transaction is still closed.
TEST_F(RosterBatch, RefusedGroupRemovalKeepsTheGroup) {
    Start({0, 0, 0, 6});
    std::uint16_t result = 0;
    EXPECT_EQ(engine.RemoveSSIGroup("Nine", &result), 0);
    EXPECT_EQ(result, 6);
    EXPECT_EQ(ListSubtypes(0x12, 1),
              (std::vector<std::uint16_t>{0x11, 0x0A, 0x0A, 0x09, 0x12, 0x11, 0x0A, 0x12}));
    EXPECT_EQ(engine.FindGroupIndexById(9), 0);
}

// Every uin passed is sent, in the roster or not, but only an entry marked clientSide is erased.
// 4567 has no entry and 111111 is a server-side one, so four entries become three.
TEST_F(RosterBatch, ClientSideBuddiesAreRemovedOnlyFromTheClientSide) {
    Start();
    SSIUINEntry local = Contact("123", 0, 0);
    local.clientSide = 1;
    engine.roster.push_back(local);
    ZENTO_CVector<std::string> uins;
    uins.push_back("123");
    uins.push_back("4567");
    uins.push_back("111111");
    ASSERT_EQ(engine.RemoveClientBuddies(&uins), 1);
    EXPECT_EQ(Sent(0x03, 0x05),
              peer::Writer().ByteString("123").ByteString("4567").ByteString("111111").bytes());
    EXPECT_EQ(engine.roster.size(), 3u);
    EXPECT_EQ(engine.FindContactIndexByUIN("123"), -1);
    EXPECT_EQ(engine.RemoveClientBuddy("12"), 0);
}

}  // namespace
