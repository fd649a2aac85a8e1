// The privacy lists and the privacy-mode item against the fake service
// server: what each operation sends and when the lists change.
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

// An entry as a loaded list would hold it. Tests push it straight into the engine's lists and so
// need no list load.
SSIUINEntry Listed(const std::string& uin, std::uint16_t itemId, const std::string& nickname) {
    SSIUINEntry e;
    e.uin = uin;
    e.itemId = itemId;
    e.nickname = nickname;
    return e;
}

class RosterPrivacy : public ::testing::Test {
protected:
    // editResults are the server's answers to the edits, in order: 0 accepts, and the other codes
    // used here (2 and 14) refuse. Tests that leave it empty have their edits accepted.
    void Start(std::vector<std::uint16_t> editResults = {}) {
        peer::Scenario s = peer::MakeScenario("empty");
        s.editResults = std::move(editResults);
        service.emplace(std::move(s));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
    }

    size_t ListSnacs() {
        size_t count = 0;
        for (const auto& s : service->Server().Snacs())
            if (s.family == 0x13)
                ++count;
        return count;
    }

    // index picks among several SNACs of one subtype, counted from 0. When none arrives in 5
    // seconds the result is empty, so the comparison fails instead of reading a missing value.
    peer::Bytes Sent(std::uint16_t subtype, size_t index = 0) {
        auto s = service->Server().WaitForSnac(0x13, subtype, 5s, index);
        return s ? s->data : peer::Bytes{};
    }

    RecordingEngine engine;
    std::optional<ServiceServer> service;
};

TEST_F(RosterPrivacy, ListingAgainWithTheSameNicknameSendsNothing) {
    Start();
    engine.visibleList.push_back(Listed("123", 40, "Vee"));
    EXPECT_EQ(engine.AddToVisibleList("123", "Vee"), 1);
    // Removing a UIN that isn't listed counts as done and returns 1, whereas an invalid UIN such
    // as "12" returns 0. Neither reaches the server.
    EXPECT_EQ(engine.RemoveFromInvisibleList("123", ""), 1);  // not listed there
    EXPECT_EQ(engine.AddToVisibleList("12", "x"), 0);
    EXPECT_EQ(ListSnacs(), 0u);
}

TEST_F(RosterPrivacy, ANewNicknameModifiesTheListedItem) {
    Start();
    engine.invisibleList.push_back(Listed("123", 40, "Vee"));
    ASSERT_EQ(engine.AddToInvisibleList("123", "W"), 1);
    EXPECT_EQ(Sent(0x09), peer::ListItemBytes({"123", 0, 40, 3, {{0x131, {'W'}}}}));
    EXPECT_EQ(engine.invisibleList[0].nickname, "W");
    ASSERT_EQ(engine.AddToInvisibleList("123", ""), 1);
    // An empty nickname is sent by leaving out the 0x131 field, not by sending it with no bytes.
    // The item keeps its id 40 in both changes.
    EXPECT_EQ(Sent(0x09, 1), peer::ListItemBytes({"123", 0, 40, 3, {}}));
    EXPECT_EQ(engine.invisibleList[0].nickname, "");
}

TEST_F(RosterPrivacy, ANewItemTakesAnIdNoKeptItemUses) {
    Start({0, 0});
    SSIUINEntry contact = Listed("555", 1, "");
    // The ids 1, 2 and 3 are taken in three different places: the roster, the visible list and
    // usedItemIds. The first new item therefore gets 4, and the second gets 5 because 4 is now in
    // the ignore list.
    engine.roster.push_back(contact);
    engine.visibleList.push_back(Listed("666", 2, ""));
    engine.usedItemIds.insert(3);
    ASSERT_EQ(engine.AddToIgnoreList("0123", "Spam"), 1);
    EXPECT_EQ(Sent(0x08),
              peer::ListItemBytes({"0123", 0, 4, 14, {{0x131, peer::ToBytes("Spam")}}}));
    ASSERT_EQ(engine.AddToIgnoreList("123", ""), 1);  // another uin: 0123 != 123
    EXPECT_EQ(Sent(0x08, 1), peer::ListItemBytes({"123", 0, 5, 14, {}}));
    ASSERT_EQ(engine.ignoreList.size(), 2u);
    EXPECT_EQ(engine.ignoreList[1].itemId, 5);
}

TEST_F(RosterPrivacy, RefusedItemsLeaveTheListsAlone) {
    // One refusal for the addition and one for the removal. The local lists may follow only once
    // the server has accepted an edit.
    Start({2, 2});
    engine.visibleList.push_back(Listed("123", 40, ""));
    EXPECT_EQ(engine.AddToIgnoreList("777", ""), 0);
    EXPECT_TRUE(engine.ignoreList.empty());
    EXPECT_EQ(engine.RemoveFromVisibleList("123", ""), 0);
    EXPECT_EQ(engine.visibleList.size(), 1u);
}

TEST_F(RosterPrivacy, RemovalSendsTheFirstEntryAndErasesEveryCopy) {
    Start();
    engine.visibleList.push_back(Listed("123", 40, "A"));
    engine.visibleList.push_back(Listed("456", 41, ""));
    engine.visibleList.push_back(Listed("123", 42, ""));
    ASSERT_EQ(engine.RemoveFromVisibleList("123", "ignored"), 1);
    // The deletion describes the stored entry: its id 40 and nickname "A", not the nickname passed
    // in. The copy with id 42 leaves the local list too.
    EXPECT_EQ(Sent(0x0A), peer::ListItemBytes({"123", 0, 40, 2, {{0x131, {'A'}}}}));
    ASSERT_EQ(engine.visibleList.size(), 1u);
    EXPECT_EQ(engine.visibleList[0].uin, "456");
}

TEST_F(RosterPrivacy, PrivacyModeIsAddedOnceThenModified) {
    Start({0, 0});
    engine.roster.push_back(Listed("555", 1, ""));
    ASSERT_EQ(engine.SetPrivacyMode(3), 1);
    // Id 1 belongs to the contact, so the privacy item gets 2. Once privacyItemId is set, the next
    // change is a modification (0x09) of that same item rather than a second addition.
    EXPECT_EQ(Sent(0x08), peer::ListItemBytes({"", 0, 2, 4, {{0xCA, {3}}}}));
    EXPECT_EQ(engine.GetPrivacyMode(), 3);
    EXPECT_EQ(engine.privacyItemId, 2);
    ASSERT_EQ(engine.SetPrivacyMode(4), 1);
    EXPECT_EQ(Sent(0x09), peer::ListItemBytes({"", 0, 2, 4, {{0xCA, {4}}}}));
    EXPECT_EQ(engine.GetPrivacyMode(), 4);
}

TEST_F(RosterPrivacy, RefusedPrivacyModeKeepsTheOldOne) {
    Start({14});
    EXPECT_EQ(engine.SetPrivacyMode(3), 0);
    EXPECT_EQ(engine.GetPrivacyMode(), 0);
    // Still 0, so no privacy item is on record after the refusal.
    EXPECT_EQ(engine.privacyItemId, 0);
}

}  // namespace
