// Icon entries: their comparison, the contact rule applied while a
// user-info block is read (with the extended-status texts beside it), and
// the own icons that the server reports.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icq/oscar/ICQLib.h"
#include "tests/peers/OscarWire.h"

namespace {

namespace peer = peers::oscar;

// Copies the peer library's bytes into the engine's own byte type, which its readers take.
OscarBytes OB(const peer::Bytes& b) {
    return OscarBytes(b.data(), b.data() + b.size());
}

ZENTO_CVector<ICQContactIcon> List(const std::vector<ICQContactIcon>& icons) {
    ZENTO_CVector<ICQContactIcon> out;
    for (const auto& i : icons) out.push_back(i);
    return out;
}

// Builds an entry as if read from a block: a 16-byte hash of one repeated byte, with itemId,
// wanted and image left at their defaults. Two icons with the same three arguments compare equal.
ICQContactIcon Icon(std::uint16_t type, std::uint8_t flags, std::uint8_t hashByte) {
    ICQContactIcon icon;
    icon.hasHash = 1;
    icon.iconType = type;
    icon.flags = flags;
    icon.hash = OscarBytes(16, hashByte);
    return icon;
}

// Stands in for the owner of the engine: the notifications are recorded, so a test can check how
// often one came as well as what it said.
class RecordingIcons : public ICQLib {
public:
    void OnContactIconChanged(std::string uin) override { iconChanges.push_back(uin); }
    void OnOwnIconChanged() override { ++ownChanges; }
    void OnContactStatusTexts(std::string uin, std::string mood, std::string note,
                              std::string extra) override {
        texts.push_back({uin, mood, note, extra});
    }

    std::vector<std::string> iconChanges;
    int ownChanges = 0;
    std::vector<std::vector<std::string>> texts;
};

// Extended-status items: type word, flags, length, data.
struct Item {
    std::uint16_t type;
    std::uint8_t flags;
    peer::Bytes data;
};

// Packs the items one after another with no count in front. The length is a single byte, so data
// may have at most 255 bytes. An item {0x0E, 0, "ok"} becomes 00 0E 00 02 6F 6B.
peer::Bytes Items(const std::vector<Item>& items) {
    peer::Writer w;
    for (const auto& i : items)
        w.U16(i.type).U8(i.flags).U8(std::uint8_t(i.data.size())).Raw(i.data);
    return w.bytes();
}

// A SNAC 3/0x0B block for uin with the TLVs given.
OscarBytes UserInfo(const std::string& uin, const std::vector<peer::Tlv>& tlvs) {
    peer::Writer w;
    w.ByteString(uin).U16(0).U16(std::uint16_t(tlvs.size()));
    for (const auto& t : tlvs) w.TlvBytes(t.type, t.value);
    return OB(w.bytes());
}

// Starts with one contact, 111222, that has no icons. The status begins at 99, a value no test
// sends, so a read that sets it to 0 can be told from one that leaves it alone.
class IconEntries : public ::testing::Test {
protected:
    IconEntries() {
        SSIUINEntry ann;
        ann.uin = "111222";
        engine.roster.push_back(ann);
    }

    int Read(const std::vector<peer::Tlv>& tlvs, const std::string& uin = "111222") {
        std::string who;
        return engine.ReadUserInfo(&who, &status, UserInfo(uin, tlvs));
    }

    // Refers to the list inside the roster entry, so a test can also change an icon in place
    // between two reads.
    ZENTO_CVector<ICQContactIcon>& Icons() { return engine.roster[0].icons; }

    RecordingIcons engine;
    std::uint32_t status = 99;
};

TEST(IconEntry, EqualityLooksAtTypeFlagsAndHashOnly) {
    ICQContactIcon a = Icon(1, 1, 0xAA);
    ICQContactIcon b = a;
    // These four fields differ from here on and the entries must still be equal. The loop below
    // then changes type, flags and hash one at a time.
    b.itemId = 7;
    b.wanted = 1;
    b.hasHash = 0;
    b.image = OscarBytes(3, 9);
    EXPECT_TRUE(a == b);
    for (ICQContactIcon c : {Icon(8, 1, 0xAA), Icon(1, 0x41, 0xAA), Icon(1, 1, 0xAB)}) {
        EXPECT_FALSE(a == c);
    }
    // The remaining bytes are the same, so this fails to match on the hash's length alone.
    ICQContactIcon shortHash = a;
    shortHash.hash.resize(5);
    EXPECT_FALSE(a == shortHash);
}

TEST(IconEntry, ListsAreEqualInAnyOrderWithTheSameCount) {
    ZENTO_CVector<ICQContactIcon> current = List({Icon(1, 1, 1), Icon(8, 1, 2)});
    EXPECT_EQ(IconListsEqual(List({Icon(8, 1, 2), Icon(1, 1, 1)}), current), 1);
    EXPECT_EQ(IconListsEqual(List({Icon(8, 1, 2)}), current), 0);
    // The sizes agree and both entries of the new list find the one type 8 icon in the current
    // list. That the current type 1 icon has no partner goes unnoticed, so this is not a
    // one-to-one comparison.
    EXPECT_EQ(IconListsEqual(List({Icon(8, 1, 2), Icon(8, 1, 2)}), current), 1);
    EXPECT_EQ(IconListsEqual(List({Icon(8, 1, 2), Icon(12, 1, 2)}), current), 0);
    EXPECT_EQ(IconListsEqual({}, {}), 1);
}

// The icon types in the order they are sent, and the index of the one that must be marked to
// fetch.
struct SelectionCase {
    std::vector<std::uint16_t> types;
    std::size_t wanted;
};

TEST_F(IconEntries, ANewListReplacesTheIconsAndMarksOneToFetch) {
    // The first icon is marked unless one of type 12 comes after it: {1, 8} and {8, 1} both give
    // index 0, while {1, 12} and {12, 12} give index 1.
    const std::vector<SelectionCase> cases = {
        {{1, 8}, 0}, {{8, 1}, 0}, {{1, 12}, 1}, {{12, 1}, 0}, {{1}, 0}, {{8}, 0}, {{12, 12}, 1},
    };
    std::uint8_t hashByte = 0;
    for (const auto& c : cases) {
        std::vector<Item> items;
        // The hash byte runs on across the cases (1 and 2, then 3 and 4), so no list equals the
        // one the case before left behind. An equal list would count as unchanged and send no
        // notification.
        for (std::uint16_t type : c.types) items.push_back({type, 1, peer::Bytes(16, ++hashByte)});
        engine.iconChanges.clear();
        ASSERT_EQ(Read({{0x1D, Items(items)}}), 1);
        ASSERT_EQ(Icons().size(), c.types.size());
        for (std::size_t i = 0; i < Icons().size(); ++i) {
            EXPECT_EQ(Icons()[i].iconType, c.types[i]);
            EXPECT_EQ(Icons()[i].wanted, i == c.wanted ? 1 : 0) << "case of " << c.types.size();
        }
        // One notification for the block, however many icons it brought.
        EXPECT_EQ(engine.iconChanges, std::vector<std::string>{"111222"});
    }
}

TEST_F(IconEntries, TheSameIconsInAnotherOrderChangeNothing) {
    peer::Bytes a(16, 0xA1), b(16, 0xB2);
    ASSERT_EQ(Read({{0x1D, Items({{1, 1, a}, {8, 1, b}})}}), 1);
    // A fetched image serves as a marker: it would be lost if the reordered list replaced the
    // entries, and the contact's icon would have to be fetched again.
    Icons()[0].image = OscarBytes(4, 7);
    engine.iconChanges.clear();
    ASSERT_EQ(Read({{0x1D, Items({{8, 1, b}, {1, 1, a}})}}), 1);
    EXPECT_TRUE(engine.iconChanges.empty());
    EXPECT_EQ(Icons()[0].image, OscarBytes(4, 7));
}

TEST_F(IconEntries, ABlockWithoutIconItemsKeepsTheIcons) {
    ASSERT_EQ(Read({{0x1D, Items({{1, 1, peer::Bytes(16, 3)}})}}), 1);
    engine.iconChanges.clear();
    // An icon type with a hash of another length is no icon item.
    ASSERT_EQ(Read({{0x1D, Items({{8, 1, peer::Bytes(5, 3)}, {0x0E, 0, peer::ToBytes("ok")}})}}),
              1);
    // A block without a usable icon item is not taken as an empty list, so the earlier icon stays
    // and no change is reported.
    EXPECT_EQ(Icons().size(), 1u);
    EXPECT_TRUE(engine.iconChanges.empty());
}

TEST_F(IconEntries, MoodAndStatusNoteReachTheEntryAndTheOwner) {
    // The note has its own two-byte length in front of the text, here 5, so the item as a whole is
    // 7 bytes long.
    peer::Bytes note{0x00, 0x05, 'h', 'e', 'l', 'l', 'o'};
    ASSERT_EQ(Read({{0x1D, Items({{0x0E, 0, peer::ToBytes("icqmood3")}, {0x02, 4, note}})}}), 1);
    EXPECT_EQ(engine.roster[0].moodText, "icqmood3");
    EXPECT_EQ(engine.roster[0].statusNote, "hello");
    // Both items of the block end up in a single report. Its last text is empty because the block
    // carried nothing for it.
    ASSERT_EQ(engine.texts.size(), 1u);
    EXPECT_EQ(engine.texts[0], (std::vector<std::string>{"111222", "icqmood3", "hello", ""}));

    // An empty mood clears all three texts, and is still reported once.
    engine.roster[0].statusExtraText = "extra";
    ASSERT_EQ(Read({{0x1D, Items({{0x0E, 0, {}}})}}), 1);
    EXPECT_EQ(engine.roster[0].moodText, "");
    EXPECT_EQ(engine.roster[0].statusNote, "");
    EXPECT_EQ(engine.roster[0].statusExtraText, "");
    EXPECT_EQ(engine.texts.size(), 2u);
}

TEST_F(IconEntries, ANoteLongerThanTheValueKeepsWhatIsThere) {
    // The note's length says 9; only 3 bytes follow, and reading ends there.
    peer::Bytes value = Items({{0x02, 0, {0x00, 0x09, 'a', 'b', 'c'}}});
    ASSERT_EQ(Read({{0x1D, value}}), 1);
    EXPECT_EQ(engine.roster[0].statusNote, "abc");
    EXPECT_EQ(engine.texts.size(), 1u);
}

TEST_F(IconEntries, UserInfoBlocksThatDoNotRead) {
    // A block with no TLVs is valid, and the status is reset to 0 rather than kept from the read
    // before.
    EXPECT_EQ(Read({}), 1);
    EXPECT_EQ(status, 0u);
    EXPECT_EQ(Read({{0x06, {0x00, 0x01, 0x00, 0x20}}}), 1);
    EXPECT_EQ(status, 0x00010020u);
    // These three TLVs have a length their type does not allow, which fails the whole block. The
    // line after them fails on the uin, which is too short.
    EXPECT_EQ(Read({{0x0A, {1, 2, 3}}}), 0);
    EXPECT_EQ(Read({{0x0C, peer::Bytes(7, 0)}}), 0);
    EXPECT_EQ(Read({{0x06, {0, 1}}}), 0);
    EXPECT_EQ(Read({}, "12"), 0);
    std::string who;
    // The length byte promises 6 characters of uin and 2 follow.
    EXPECT_EQ(engine.ReadUserInfo(&who, &status, OB({6, '1', '1'})), 0);
    // The count promises two TLVs; only one is there.
    OscarBytes cut = UserInfo("111222", {{0x03, {0, 0, 0, 1}}});
    // Index 10 is the low byte of the TLV count: one length byte, six digits, two bytes of zero,
    // then the count's high byte at index 9.
    cut[1 + 6 + 3] = 2;
    EXPECT_EQ(engine.ReadUserInfo(&who, &status, cut), 0);
}

TEST_F(IconEntries, AContactNotInTheRosterChangesNothing) {
    // An unknown uin is no error: the block still reads with 1, but there is no entry to store
    // into and nobody is notified.
    ASSERT_EQ(Read({{0x1D, Items({{1, 1, peer::Bytes(16, 1)}, {0x0E, 0, peer::ToBytes("m")}})}},
                   "999888"),
              1);
    EXPECT_TRUE(engine.iconChanges.empty());
    EXPECT_TRUE(engine.texts.empty());
    EXPECT_TRUE(Icons().empty());
}

TEST_F(IconEntries, OwnIconsReportedAtSignOnAreAppendedAndMarked) {
    engine.ownIcons.push_back(Icon(1, 1, 0x11));
    engine.ownIcons[0].itemId = 5;
    OscarBytes info;
    peer::Bytes value = Items({{0x0001, 0x01, peer::Bytes(16, 0x11)},
                               {0x0002, 0x04, {0x00, 0x02, 'h', 'i'}},
                               {0x0108, 0x00, peer::Bytes(16, 0x22)},
                               {0x0005, 0x00, peer::Bytes(16, 0x33)}});
    info.assign(value.begin(), value.end());
    EXPECT_EQ(engine.ReadOwnIconInfo(&info), 1);
    // One entry was there and two are appended. The first item matches the held icon, marks it and
    // is still added as an entry of its own. The note is stepped over, and type 5 is not taken
    // although its data is as long as a hash.
    ASSERT_EQ(engine.ownIcons.size(), 3u);
    EXPECT_EQ(engine.ownIcons[0].wanted, 1);
    EXPECT_EQ(engine.ownIcons[1].iconType, 1);
    EXPECT_EQ(engine.ownIcons[1].itemId, 0);
    EXPECT_EQ(engine.ownIcons[1].wanted, 1);
    // Only the second type byte counts at sign-on.
    EXPECT_EQ(engine.ownIcons[2].iconType, 8);
    EXPECT_EQ(engine.ownIcons[2].hash, OscarBytes(16, 0x22));
    // One for the entry marked, one for each icon reported.
    EXPECT_EQ(engine.ownChanges, 3);
}

TEST_F(IconEntries, OwnIconReadingStopsAtAnItemThatDoesNotFit) {
    // The note claims more bytes than the whole value holds.
    peer::Bytes value = Items({{0x0002, 0, {0x00, 0xC8, 'h'}}, {0x0001, 1, peer::Bytes(16, 1)}});
    OscarBytes info = OB(value);
    // The note claims 200 bytes, so reading ends there and the good icon behind it is never
    // reached. The call still returns 1.
    EXPECT_EQ(engine.ReadOwnIconInfo(&info), 1);
    EXPECT_TRUE(engine.ownIcons.empty());
    peer::Bytes cut = Items({{0x0001, 1, peer::Bytes(16, 1)}});
    // Drops the last byte, so the item announces 16 bytes of hash and has 15.
    info.assign(cut.begin(), cut.end() - 1);
    EXPECT_EQ(engine.ReadOwnIconInfo(&info), 1);
    EXPECT_TRUE(engine.ownIcons.empty());
}

TEST_F(IconEntries, AReportOfItsOwnLooksAtTheFirstItemOnly) {
    peer::Bytes report =
        Items({{0x0001, 0x41, peer::Bytes(16, 5)}, {0x0008, 1, peer::Bytes(16, 6)}});
    OscarBytes data = OB(report);
    // The held icon has flags 1 and the report 0x41, and it is marked all the same, so a match
    // here does not need equal flags.
    engine.ownIcons.push_back(Icon(1, 1, 5));
    EXPECT_EQ(engine.OnOwnIconInfo(data), 1);
    EXPECT_EQ(engine.ownChanges, 1);
    EXPECT_EQ(engine.ownIcons[0].wanted, 1);
    EXPECT_EQ(engine.OnOwnIconInfo(data), 1);
    // Two reports of one icon leave two more entries, and only the entry
    // not yet marked is news to the owner.
    ASSERT_EQ(engine.ownIcons.size(), 3u);
    EXPECT_EQ(engine.ownIcons[2].flags, 0x41);
    EXPECT_EQ(engine.ownChanges, 1);
    // Both type bytes count here.
    peer::Bytes other = Items({{0x0101, 1, peer::Bytes(16, 5)}});
    EXPECT_EQ(engine.OnOwnIconInfo(OB(other)), 1);
    EXPECT_EQ(engine.ownIcons.size(), 3u);
    // An incomplete first item is a failure here, while the sign-on reader returns 1 for it. The
    // first report lacks its length byte, the second has one byte of the 16 announced.
    EXPECT_EQ(engine.OnOwnIconInfo(OB({0, 1, 1})), 0);
    EXPECT_EQ(engine.OnOwnIconInfo(OB({0, 1, 1, 16, 0})), 0);
}

}  // namespace
