/*
 * Checks the byte layout of contact list items, whole contact lists, and icon requests and
 * replies, with no server or connection involved. Items are written, compared with hand-made hex
 * and read back; the list test then builds its input from items written the same way. Reads return
 * 1 or 0 and may leave behind what was parsed before a failure, while a refused write leaves the
 * buffer as it was. Much of the tables is about lengths: fields cut short, counts that disagree
 * with the bytes, and values one over what a length field can hold.
 */
#include <gtest/gtest.h>

#include <string>

#include "icq/oscar/ICQIconRecords.h"
#include "icq/oscar/SSIContactList.h"
#include "tests/icq/oscar/OscarTestBytes.h"

namespace {

// The two TLVs take 11 bytes together: 4 of head plus 3 for "Bob", and 4 for the empty one. The
// tests below count on that sum, 0x0B on the wire. The stored counts are left unset, as Write
// works them out.
SSIContactListItem Contact() {
    SSIContactListItem item;
    item.name = "1234";
    item.groupId = 0x0001;
    item.itemId = 0x0A0B;
    item.itemType = 0;
    item.tlvs.push_back(TLVField(std::string("Bob"), 0x0131));
    item.tlvs.push_back(TLVField(nullptr, 0, 0x0066));
    return item;
}

// All numbers are 16 bits, high byte first: name length, name, group id, item id, type, TLV byte
// count, then the TLVs. The empty item thus takes 10 bytes.
TEST(SSIContactListItemTest, WriteTables) {
    SSIContactListItem empty;
    empty.groupId = 2;
    empty.itemId = 0;
    empty.itemType = 1;
    struct Case {
        const char* name;
        SSIContactListItem item;
        const char* wire;
    } cases[] = {
        {"empty name, no TLVs", empty, "00 00 00 02 00 00 00 01 00 00"},
        {"contact with nickname", Contact(),
         "00 04 31 32 33 34 00 01 0A 0B 00 00 00 0B 01 31 00 03 42 6F 62 00 66 00 00"},
    };
    for (Case& c : cases) {
        OscarBytes out;
        ASSERT_TRUE(c.item.Write(out, 0)) << c.name;
        EXPECT_EQ(ToHex(out), ToHex(Hex(c.wire))) << c.name;
        SSIContactListItem back;
        ASSERT_EQ(back.Read(out, 0), 1) << c.name;
        EXPECT_EQ(back.name, c.item.name) << c.name;
        EXPECT_EQ(back.itemId, c.item.itemId) << c.name;
        EXPECT_EQ(back.tlvs.size(), c.item.tlvs.size()) << c.name;
    }
}

// Write derives both counts from the name and the TLVs and stores them back in the item, so values
// set beforehand have no effect.
TEST(SSIContactListItemTest, WriteRecomputesStaleCounts) {
    SSIContactListItem item = Contact();
    item.nameLength = 99;
    item.tlvByteCount = 1;
    OscarBytes out;
    ASSERT_TRUE(item.Write(out, 0));
    EXPECT_EQ(item.nameLength, 4);
    EXPECT_EQ(item.tlvByteCount, 11);
    // The low byte of the TLV count sits at 13: 2 for the name length, 4 for the name and 6 for
    // the ids and type come first.
    EXPECT_EQ(out[13], 11);
}

TEST(SSIContactListItemTest, WhatDoesNotFitSixteenBitsIsRefused) {
    SSIContactListItem longName = Contact();
    longName.name.assign(0x10000, 'n');
    SSIContactListItem manyTlvs = Contact();
    manyTlvs.tlvs.push_back(TLVField(nullptr, 0, 1));
    // The TLV itself fits its own length field. Only the sum overflows: 11 bytes from Contact, 4
    // of head and 65521 of data make 65536.
    manyTlvs.tlvs.back().data.assign(0xFFFF - 4 - 11 + 1, 0);  // one byte over in total
    for (SSIContactListItem* item : {&longName, &manyTlvs}) {
        OscarBytes out = Hex("EE");
        EXPECT_FALSE(item->Write(out, 0));
        EXPECT_EQ(ToHex(out), "EE");
        // For manyTlvs the name alone would fit, yet its length is not stored: both limits are
        // checked before the item changes.
        EXPECT_EQ(item->nameLength, 0);  // counts not stored either
    }
    // One byte less gives exactly 0xFFFF, the largest count that is accepted.
    manyTlvs.tlvs.back().data.pop_back();
    OscarBytes out;
    EXPECT_TRUE(manyTlvs.Write(out, 0));
    EXPECT_EQ(manyTlvs.tlvByteCount, 0xFFFF);
}

// The TLV byte count is a hard border even when the buffer goes on. In the last case it is 8: the
// first TLV uses 4, and the second needs 5, so it is refused although its byte AA is there. The
// first one stays in the item despite the result 0.
TEST(SSIContactListItemTest, ReadRefusals) {
    struct Case {
        const char* name;
        const char* bytes;
        std::size_t tlvsKept;
    } cases[] = {
        {"name cut", "00 05 31 32", 0},
        {"ids cut", "00 00 00 01 00 02 00", 0},
        {"count cut", "00 00 00 01 00 02 00 00 00", 0},
        {"TLVs shorter than the count", "00 00 00 01 00 02 00 00 00 05 00 01 00 00", 0},
        {"TLV of 8 bytes in a count of 6", "00 00 00 01 00 02 00 00 00 06 00 01 00 04 AA BB CC DD",
         0},
        {"second TLV runs past the count",
         "00 00 00 01 00 02 00 00 00 08 00 01 00 00 00 02 00 01 AA BB", 1},
    };
    for (const Case& c : cases) {
        SSIContactListItem item;
        EXPECT_EQ(item.Read(Hex(c.bytes), 0), 0) << c.name;
        EXPECT_EQ(item.tlvs.size(), c.tlvsKept) << c.name;
    }
}

TEST(SSIContactListTest, ReadWholeLists) {
    OscarBytes items;
    ASSERT_TRUE(Contact().Write(items, 0));
    SSIContactListItem group;
    group.name = "G";
    group.groupId = 1;
    group.itemType = 1;
    ASSERT_TRUE(group.Write(items, items.size()));
    // A list starts with one byte and a 16-bit item count; the items follow, and four bytes of
    // time close it.
    OscarBytes two = Hex("00 00 02");
    two.insert(two.end(), items.begin(), items.end());
    OscarBytes twoTimed = two;
    OscarBytes time = Hex("5F 5E 10 00");
    twoTimed.insert(twoTimed.end(), time.begin(), time.end());
    struct Case {
        const char* name;
        OscarBytes bytes;
        int result;
        // Items that were read whole stay in the list when a later part fails, so a caller must go
        // by the result and not by the size. With only the time cut, both items are there and the
        // result is still 0.
        std::size_t items;
    } cases[] = {
        {"no items, with time", Hex("00 00 00 00 00 00 01"), 1, 0},
        {"no items, no time", Hex("00 00 00"), 0, 0},
        {"two items, with time", twoTimed, 1, 2},
        {"two items, time cut", Head(twoTimed, twoTimed.size() - 1), 0, 2},
        {"second item cut", Head(two, two.size() - 1), 0, 1},
        {"count cut", Hex("00 00"), 0, 0},
        {"nothing", OscarBytes(), 0, 0},
    };
    for (const Case& c : cases) {
        SSIContactList list;
        EXPECT_EQ(list.Read(c.bytes, 0), c.result) << c.name;
        EXPECT_EQ(list.items.size(), c.items) << c.name;
    }
    SSIContactList list;
    ASSERT_EQ(list.Read(twoTimed, 0), 1);
    EXPECT_EQ(list.itemCount, 2);
    EXPECT_EQ(list.lastChangeTime, 0x5F5E1000u);
    EXPECT_EQ(list.items[1].name, "G");
    // A caller that wants only the new content has to start from an empty list: two items read
    // twice make four.
    ASSERT_EQ(list.Read(twoTimed, 0), 1);
    EXPECT_EQ(list.items.size(), 4u);  // appended, not replaced
}

TEST(ICQIconRequestTest, WriteTableAndLimits) {
    ICQIconRequest request;
    request.uin = "777";
    request.iconId = 1;
    request.flags = 1;
    request.hash = Hex("00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");
    OscarBytes out;
    ASSERT_TRUE(request.Write(out, 0));
    // The UIN and the hash each have a one-byte length in front, 03 and 10. Between them stand a
    // byte 01, the icon id in 16 bits and the flags.
    EXPECT_EQ(ToHex(out),
              "03 37 37 37 01 00 01 01 10 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF");

    ICQIconRequest longUin = request;
    // 256 is the first length that a single byte can't hold.
    longUin.uin.assign(256, '1');
    ICQIconRequest longHash = request;
    longHash.hash.assign(256, 0);
    for (const ICQIconRequest* bad : {&longUin, &longHash}) {
        OscarBytes untouched = Hex("EE");
        EXPECT_FALSE(bad->Write(untouched, 0));
        EXPECT_EQ(ToHex(untouched), "EE");
    }
}

// Sixteen hash bytes follow whatever hashLength says, so a case can make the two disagree. The 5A
// marks the byte right behind the hash.
std::string ReplyHex(const char* hashLength, const char* iconLengthAndIcon) {
    return std::string("03 37 37 37 00 01 01 ") + hashLength +
           " 00 11 22 33 44 55 66 77 88 99 AA BB CC DD EE FF 5A "
           "00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 " +
           iconLengthAndIcon;
}

// An icon of length 0 is a valid reply, but a hash length other than 16 is not, even 15 with all
// the bytes present. A failed read leaves the icon empty.
TEST(ICQIconReplyTest, ReadCases) {
    struct Case {
        const char* name;
        std::string bytes;
        int result;
        const char* icon;
    } cases[] = {
        {"icon of 3 bytes", ReplyHex("10", "00 03 FF D8 FF"), 1, "FF D8 FF"},
        {"empty icon", ReplyHex("10", "00 00"), 1, ""},
        {"hash length 15", ReplyHex("0F", "00 00"), 0, ""},
        {"icon cut", ReplyHex("10", "00 03 FF D8"), 0, ""},
        {"icon length cut", ReplyHex("10", "00"), 0, ""},
        {"uin cut", "05 37 37", 0, ""},
    };
    for (const Case& c : cases) {
        ICQIconReply reply;
        EXPECT_EQ(reply.Read(Hex(c.bytes), 0), c.result) << c.name;
        EXPECT_EQ(ToHex(reply.icon), c.icon) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(reply.uin, "777");
            EXPECT_EQ(reply.iconId, 1);
            EXPECT_EQ(reply.flags, 1);
            // The last hash byte and the 5A behind it show that the hash ends at the right place.
            EXPECT_EQ(reply.hash[15], 0xFF);
            EXPECT_EQ(reply.afterHash, 0x5A);
        }
    }
}

}  // namespace
