// The roster model against the fake service server: the list loaded over
// several pages, the server's change notices, and the look-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/icq/oscar/EngineTestSupport.h"
#include "tests/icq/oscar/ServiceServer.h"
#include "tests/peers/OscarServerBodies.h"

namespace {

using namespace oscartest;

// Filler with a known byte, so that a length, not the content, decides what a test expects.
peer::Bytes Repeat(std::uint8_t byte, std::size_t count) {
    return peer::Bytes(count, byte);
}

// The 16 hash bytes go in whatever hashLength says, so the value is 2 + 16 = 18 bytes long and a
// test can make the stated length disagree with what follows it.
peer::Bytes IconValue(std::uint8_t flags, std::uint8_t hashLength) {
    peer::Bytes value{flags, hashLength};
    peer::Bytes hash = Repeat(0xAB, 16);
    value.insert(value.end(), hash.begin(), hash.end());
    return value;
}

// Two groups, contacts in both and one whose group is missing, three pages.
peer::Roster ThreePageRoster() {
    peer::Roster r;
    r.groups = {{1, "Friends"}, {2, "Work"}};
    // "12" and "12a45" are no valid UINs and have to be dropped by the loader, while their item
    // ids 0x11 and 0x13 stay free for the look-up tests to probe.
    r.buddies = {
        {"111222", "Ann", 1, 0x10, false, {}}, {"12", "too short", 1, 0x11, false, {}},
        {"007", "Bond", 1, 0x12, true, {}},    {"12a45", "letter", 2, 0x13, false, {}},
        {"333444", "Bob", 2, 0x14, false, {}},
    };
    // The fourth number is the item type and decides where an item ends up: 2 visible, 3
    // invisible, 14 ignore, 4 privacy mode, 20 own icon. Type 9 has no list of its own, so only
    // its item id is kept. The type 4 item carries an empty 0xCA before the one that holds 3, and
    // the loader has to get past the empty one.
    r.otherItems = {
        {"555666", 0, 0x20, 2, {{0x131, peer::ToBytes("first")}, {0x131, peer::ToBytes("Vis")}}},
        {"777888", 0, 0x21, 3, {}},
        {"999000", 0, 0x22, 14, {}},
        {"", 0, 0x23, 4, {{0xCA, {}}, {0xCA, {3}}}},
        {"1", 0, 0x24, 20, {{0xD5, IconValue(0x01, 16)}}},
        {"x", 0, 0x25, 9, {}},
    };
    r.pages = {3, 4};
    return r;
}

peer::Scenario WithRoster(peer::Roster roster) {
    peer::Scenario s = peer::MakeScenario("empty");
    s.roster = std::move(roster);
    return s;
}

std::vector<std::string> Uins(const ZENTO_CVector<SSIUINEntry>& entries) {
    std::vector<std::string> out;
    for (const auto& e : entries) out.push_back(e.uin);
    return out;
}

// Each test calls Start first, then ReloadSSIList if it needs the three-page model, and only then
// Notice, whose items are applied on top of what is loaded.
class RosterModel : public ::testing::Test {
protected:
    void Start(peer::Scenario scenario) {
        service.emplace(std::move(scenario));
        ASSERT_TRUE(service->Connect(engine));
        GovernAllSnacs(engine);
    }

    // Pushes a change notice and hands its data to the reader for it.
    int Notice(std::uint16_t subtype, const std::vector<peer::ListItem>& items,
               const peer::Bytes& tail = {}) {
        // Items are packed back to back with the tail after them unchanged, which lets a test end
        // a notice in the middle of an item.
        peer::Writer w;
        for (const auto& item : items) w.Raw(peer::ListItemBytes(item));
        w.Raw(tail);
        EXPECT_TRUE(service->Server().Push(service->ConnectionId(),
                                           {0x13, subtype, 0, std::nullopt, w.bytes()}));
        SNACData snac = Pattern(0x13, subtype);
        // EXPECT and not ASSERT, because a fatal assertion can't be used in a function that
        // returns a value.
        EXPECT_EQ(engine.WaitSnac(&snac, 10000), OscarResult::Ok);
        ZENTO_CVector<unsigned char> data(snac.data.data(), snac.data.data() + snac.data.size());
        // Only 0x0A means deletion; additions (0x08) and modifications (0x09) share one reader.
        // The result is the engine's own: 1 when the whole notice was read, 0 when it stopped
        // early.
        return subtype == 0x0A ? engine.ApplySSIItemDeletions(data)
                               : engine.ApplySSIItemChanges(data);
    }

    RecordingEngine engine;
    // Empty until Start fills it, so neither Notice nor a test may use it before that.
    std::optional<ServiceServer> service;
};

TEST_F(RosterModel, ThreePagesLoadInItemOrder) {
    Start(WithRoster(ThreePageRoster()));
    ASSERT_EQ(engine.ReloadSSIList(), 1);

    // One request brings all three pages; the engine must go on reading replies without asking
    // again.
    EXPECT_EQ(service->Server().SnacsOf(0x13, 0x04).size(), 1u);
    EXPECT_EQ(Uins(engine.roster), (std::vector<std::string>{"111222", "007", "333444"}));
    ASSERT_EQ(engine.groups.size(), 2u);
    EXPECT_EQ(engine.groups[0].name, "Friends");
    EXPECT_EQ(engine.groups[1].id, 2);
    EXPECT_EQ(engine.roster[1].nickname, "Bond");
    EXPECT_EQ(engine.roster[1].awaitingAuthorization, 1);
    EXPECT_EQ(engine.roster[1].groupName, "Friends");
    EXPECT_EQ(engine.roster[2].groupName, "Work");
    EXPECT_EQ(engine.roster[2].itemId, 0x14);
    // The status a contact has straight after a load, before any presence is known.
    // ModifiedContactKeepsStatusAndLosesPresenceDetails sets another value to tell a kept status
    // from a fresh one.
    EXPECT_EQ(engine.roster[0].status, 0x1000u);

    ASSERT_EQ(engine.visibleList.size(), 1u);
    EXPECT_EQ(engine.visibleList[0].nickname, "Vis");  // the last TLV 0x131
    EXPECT_EQ(Uins(engine.invisibleList), (std::vector<std::string>{"777888"}));
    EXPECT_EQ(Uins(engine.ignoreList), (std::vector<std::string>{"999000"}));
    EXPECT_EQ(engine.privacyItemId, 0x23);
    EXPECT_EQ(engine.privacyMode, 3);
    // Ids of items that sit in a list, such as 0x10 or 0x23, are not repeated here; the set holds
    // just the id of the type 9 item, which would otherwise be forgotten.
    EXPECT_EQ(engine.usedItemIds, (std::set<std::uint16_t>{0x25}));

    ASSERT_EQ(engine.ownIcons.size(), 1u);
    // The icon type is read from the item's name, here "1".
    EXPECT_EQ(engine.ownIcons[0].iconType, 1);
    EXPECT_EQ(engine.ownIcons[0].itemId, 0x24);
    EXPECT_EQ(engine.ownIcons[0].hasHash, 1);
    EXPECT_EQ(engine.ownIcons[0].hash, OscarBytes(16, 0xAB));
}

TEST_F(RosterModel, OwnIconHashNeedsEighteenBytesAndAKnownLength) {
    peer::Roster r;
    peer::Bytes shortValue = IconValue(0x01, 16);
    // One byte short of 2 + 16: the stated length of 16 is a known one, yet the hash is left out
    // because the value is too short.
    shortValue.resize(17);
    r.otherItems = {
        {"8", 0, 1, 20, {{0xD5, shortValue}}},
        {"12x", 0, 2, 20, {{0xD5, IconValue(0x02, 7)}}},
        {"", 0, 3, 20, {{0xD5, IconValue(0x03, 5)}}},
    };
    Start(WithRoster(r));
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    // An item without a usable hash still makes an entry; only hasHash tells the difference.
    ASSERT_EQ(engine.ownIcons.size(), 3u);
    EXPECT_EQ(engine.ownIcons[0].hasHash, 0);
    // The name "12x" gives 12: the leading digits count and the rest is dropped. An empty name
    // gives 0, as the third entry shows.
    EXPECT_EQ(engine.ownIcons[1].iconType, 12);
    EXPECT_EQ(engine.ownIcons[1].hasHash, 0);
    EXPECT_EQ(engine.ownIcons[2].iconType, 0);
    // Length 5 is accepted like 16, and just the first 5 of the 16 bytes present are taken. Length
    // 7 in the entry before is refused although the bytes are there.
    EXPECT_EQ(engine.ownIcons[2].hash, OscarBytes(5, 0xAB));
}

TEST_F(RosterModel, PageWithoutChangeTimeFailsAndKeepsTheModel) {
    peer::Writer page;
    page.U8(0).U16(1).Raw(peer::ListItemBytes({"123456", 1, 7, 0, {}}));  // no time
    peer::Scenario s = peer::MakeScenario("empty");
    // A scripted answer to the list request 0x13/0x04 takes the place of the pages the server
    // would build from a roster.
    s.replies.push_back({0x13, 0x04, {{0x13, 0x06, 0, std::nullopt, page.bytes()}}, 0});
    Start(s);
    SSIUINEntry old;
    old.uin = "424242";
    // Put in by hand as the model of an earlier load. The page holds a readable contact, 123456,
    // so finding only 424242 afterwards shows that nothing is taken over until the page has been
    // read to its end.
    engine.roster.push_back(old);
    engine.groups.push_back({9, "Old"});

    EXPECT_EQ(engine.ReloadSSIList(), 0);
    EXPECT_EQ(Uins(engine.roster), (std::vector<std::string>{"424242"}));
    EXPECT_EQ(engine.groups.size(), 1u);
}

TEST_F(RosterModel, ClientSideBuddiesSurviveAReloadAtTheFront) {
    Start(WithRoster(ThreePageRoster()));
    // These entries lack the clientSide mark, so the reload must throw all ten away. 246810 is
    // added behind them and still has to come out first.
    for (int i = 0; i < 10; ++i) {
        SSIUINEntry stale;
        stale.uin = "50000" + std::to_string(i);
        engine.roster.push_back(stale);
    }
    ASSERT_EQ(engine.AddClientBuddy("246810"), 1);
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    EXPECT_EQ(Uins(engine.roster), (std::vector<std::string>{"246810", "111222", "007", "333444"}));
    EXPECT_EQ(engine.roster[0].clientSide, 1);
}

TEST_F(RosterModel, ClientBuddiesGoOutLengthPrefixedAndAreAddedOnce) {
    Start(WithRoster(ThreePageRoster()));
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    ZENTO_CVector<std::string> uins;
    uins.push_back("111222");
    uins.push_back("98765");
    ASSERT_EQ(engine.AddClientBuddies(uins), 1);
    auto sent = service->Server().WaitForSnac(0x03, 0x04, 5s);
    ASSERT_TRUE(sent.has_value());
    // Both UINs are sent, even 111222, which the roster already has; the check for duplicates only
    // concerns the local list, where 98765 alone is appended.
    EXPECT_EQ(sent->data, peer::Writer().ByteString("111222").ByteString("98765").bytes());
    EXPECT_EQ(Uins(engine.roster), (std::vector<std::string>{"111222", "007", "333444", "98765"}));
    EXPECT_EQ(engine.AddClientBuddy("12"), 0);
    ZENTO_CVector<std::string> tooLong;
    // 256 digits is one more than a one-byte length can express (255), so the call has to fail
    // although every character is a digit.
    tooLong.push_back(std::string(256, '1'));
    EXPECT_EQ(engine.AddClientBuddies(tooLong), 0);
}

// One text field of a contact item: the TLV type and value sent, the slot of itemTexts it belongs
// in, and the text expected there.
struct TextCase {
    std::uint16_t type;
    std::string value;
    std::size_t index;
    std::string stored;
};

TEST_F(RosterModel, ContactItemTextsAndBytesAreKept) {
    // Types 0x13A and 0x139 are cut at the first " SMS", so "1 SMS 2 SMS" leaves "1"; 0x13C keeps
    // the same ending. The slots don't follow the order of the types: 0x13C is slot 0 and 0x137
    // slot 1.
    const std::vector<TextCase> cases = {
        {0x13A, "5551234 SMS", 2, "5551234"},
        {0x13A, "1 SMS 2 SMS", 2, "1"},
        {0x13A, "5551234", 2, "5551234"},
        {0x139, "77 SMS", 3, "77"},
        {0x13C, "mail SMS", 0, "mail SMS"},
        {0x137, "a", 1, "a"},
        {0x138, "b", 4, "b"},
        {0x158, "c", 5, "c"},
        {0x159, "d", 6, "d"},
    };
    peer::Roster r;
    r.groups = {{1, "G"}};
    for (std::size_t i = 0; i < cases.size(); ++i) {
        // Counting from 100 gives three-digit names, the shortest the loader accepts, so roster
        // index i stays the same as case index i.
        r.buddies.push_back({std::to_string(100 + i),
                             "",
                             1,
                             std::uint16_t(i + 1),
                             false,
                             {{cases[i].type, peer::ToBytes(cases[i].value)}}});
    }
    r.buddies.push_back(
        {"200", "", 1, 50, false, {{0x15C, Repeat(7, 16)}, {0x6D, {}}, {0x15D, {1, 2}}}});
    // 15 bytes are too few for a token of 16: hasDetailToken stays 0, but the raw bytes are still
    // kept in itemBytes15C.
    r.buddies.push_back({"201", "", 1, 51, false, {{0x15C, Repeat(7, 15)}}});
    Start(WithRoster(r));
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    ASSERT_EQ(engine.roster.size(), cases.size() + 2);
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].value);
        EXPECT_EQ(engine.roster[i].itemTexts[cases[i].index], cases[i].stored);
    }
    const SSIUINEntry& token = engine.roster[cases.size()];
    EXPECT_EQ(token.hasDetailToken, 1);
    EXPECT_EQ(token.detailToken[15], 7);
    EXPECT_TRUE(token.itemBytes6D.empty());
    EXPECT_EQ(std::vector<unsigned char>(token.itemBytes15D.begin(), token.itemBytes15D.end()),
              (std::vector<unsigned char>{1, 2}));
    const SSIUINEntry& noToken = engine.roster[cases.size() + 1];
    EXPECT_EQ(noToken.hasDetailToken, 0);
    EXPECT_EQ(noToken.itemBytes15C, OscarBytes(15, 7));
}

// Leading zeros are fine and 18 digits are not too many. "12\x80" has the required length, but its
// last byte lies outside ASCII and must not pass as a digit.
TEST(RosterUin, ValidUinIsThreeOrMoreDigits) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"12", 0},     {"007", 1}, {"123456789012345678", 1}, {"12a4", 0}, {"12 4", 0},
        {"12\x80", 0}, {"", 0},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(ICQLib::IsValidUIN(text), valid) << text;
    }
}

TEST_F(RosterModel, LookupsFindTheFirstExactMatch) {
    Start(WithRoster(ThreePageRoster()));
    EXPECT_EQ(engine.FindContactIndexByUIN("007"), -1);  // nothing loaded yet
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    EXPECT_EQ(engine.FindContactIndexByUIN("333444"), 2);
    // A shorter and a longer number that share their start with 333444; neither may match, so the
    // comparison covers the full length.
    EXPECT_EQ(engine.FindContactIndexByUIN("33344"), -1);
    EXPECT_EQ(engine.FindContactIndexByUIN("3334444"), -1);
    EXPECT_EQ(engine.FindContactIndexByItemId(0x12), 1);
    // 0x11 belonged to "12", which the loader dropped, so its id finds nothing.
    EXPECT_EQ(engine.FindContactIndexByItemId(0x11), -1);
    EXPECT_EQ(engine.FindGroupIndexById(2), 1);
    EXPECT_EQ(engine.FindGroupIndexById(0), -1);
    EXPECT_EQ(engine.FindGroupIndexByName("Work"), 1);
    EXPECT_EQ(engine.FindGroupIndexByName("work"), -1);
}

TEST_F(RosterModel, ModifiedContactKeepsStatusAndLosesPresenceDetails) {
    Start(WithRoster(ThreePageRoster()));
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    SSIUINEntry& ann = engine.roster[0];
    // Differs from the 0x1000 set by the load, so the check below can tell that the old status was
    // carried over.
    ann.status = 0x0001;
    ann.moodText = "happy";
    ann.icons.push_back(ICQContactIcon{});

    ASSERT_EQ(Notice(0x09, {{"111222", 2, 0x10, 0, {{0x131, peer::ToBytes("Annie")}}}}), 1);
    ASSERT_EQ(engine.roster.size(), 3u);
    EXPECT_EQ(engine.roster[0].nickname, "Annie");
    EXPECT_EQ(engine.roster[0].status, 0x0001u);
    // The notice names group 2 for the same item id 0x10, which moves the contact from "Friends"
    // to "Work" without changing its place in the roster.
    EXPECT_EQ(engine.roster[0].groupName, "Work");
    EXPECT_TRUE(engine.roster[0].icons.empty());
    EXPECT_TRUE(engine.roster[0].moodText.empty());
}

TEST_F(RosterModel, AddedItemsAppendContactsAndGroups) {
    Start(WithRoster(ThreePageRoster()));
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    // Order matters here: "Family" comes before 565656, which takes its group name from it.
    // "Friends!" has the id of an existing group and so renames it, also in the contacts that
    // belong to it. "56" is too short, and the group with id 0 is not kept, which leaves three
    // groups.
    ASSERT_EQ(Notice(0x08, {{"Family", 3, 0, 1, {}},
                            {"Friends!", 1, 0, 1, {}},
                            {"565656", 3, 0x30, 0, {}},
                            {"56", 3, 0x31, 0, {}},
                            {"x", 0, 0x32, 9, {}},
                            {"Master", 0, 0, 1, {}}}),
              1);
    EXPECT_EQ(Uins(engine.roster), (std::vector<std::string>{"111222", "007", "333444", "565656"}));
    EXPECT_EQ(engine.roster[3].groupName, "Family");
    EXPECT_EQ(engine.roster[0].groupName, "Friends!");
    EXPECT_EQ(engine.groups.size(), 3u);
    // Unlike a load, a notice doesn't record the id of a type 9 item: 0x32 is absent.
    EXPECT_EQ(engine.usedItemIds, (std::set<std::uint16_t>{0x25}));
}

TEST_F(RosterModel, DeletionsRemoveByItemIdAndWholeGroups) {
    Start(WithRoster(ThreePageRoster()));
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    // The name is someone else's: the item id decides.
    ASSERT_EQ(Notice(0x0A, {{"333444", 1, 0x10, 0, {}}}), 1);
    EXPECT_EQ(Uins(engine.roster), (std::vector<std::string>{"007", "333444"}));
    ASSERT_EQ(Notice(0x0A, {{"Work", 2, 0, 1, {}}}), 1);
    // 333444 was in group 2 and goes with it, with no deletion of its own.
    EXPECT_EQ(Uins(engine.roster), (std::vector<std::string>{"007"}));
    EXPECT_EQ(engine.FindGroupIndexById(2), -1);
    EXPECT_EQ(engine.groups.size(), 1u);
}

TEST_F(RosterModel, UnreadableItemStopsANoticeAfterEarlierItems) {
    Start(WithRoster(ThreePageRoster()));
    ASSERT_EQ(engine.ReloadSSIList(), 1);
    peer::Bytes cut = peer::ListItemBytes({"454545", 1, 0x40, 0, {}});
    // Dropping the last byte makes the item unreadable, while whatever stands before it in the
    // notice stays intact.
    cut.resize(cut.size() - 1);
    EXPECT_EQ(Notice(0x08, {{"565656", 1, 0x30, 0, {}}}, cut), 0);
    // A result of 0 doesn't mean that nothing changed: items read before the broken one stay
    // applied, for deletions as well.
    EXPECT_EQ(engine.FindContactIndexByUIN("565656"), 3);
    EXPECT_EQ(Notice(0x0A, {{"", 1, 0x30, 0, {}}}, cut), 0);
    EXPECT_EQ(engine.FindContactIndexByUIN("565656"), -1);
}

}  // namespace
