/*
 * Checks how a table of length-prefixed cells is parsed into rows and contact profiles, and how a
 * profile is stored and its nickname cleaned. The table tests make a body, through the server-side
 * builder or by hand as hex, and pass it to ParseTable, which keeps the stream, the table and both
 * returned words together. Cells are then read back by row and column. The ContactInfo tests need
 * no table: they write a profile, read it back under altered field counts, and run texts through
 * the sanitiser.
 */
#include <gtest/gtest.h>

#include "ovtp/LpsRecordTable.h"
#include "tests/ovtp/OvtpTestBytes.h"
#include "tests/peers/OvtpServerBodies.h"

using namespace ovtp_test;
namespace po = peers::ovtp;

namespace {

ZENTO_CReaderWriter Stream(const Bytes& bytes) {
    ZENTO_CReaderWriter rw;
    rw.Write(bytes.data(), static_cast<int>(bytes.size()));
    return rw;
}

// Members are destroyed in reverse order, so the table goes before the stream it was parsed from.
// Keep body ahead of table.
struct Parsed {
    ZENTO_CReaderWriter body;
    LpsRecordTable table;
    uint32_t status = 0;
    uint32_t extra = 0;
};

// Parsing happens inside the heap object, so neither stream nor table is moved or copied
// afterwards. The status is kept, not asserted, because some tests expect a failure code.
std::unique_ptr<Parsed> ParseTable(const Bytes& bytes) {
    auto p = std::make_unique<Parsed>();
    p->body = Stream(bytes);
    p->status = p->table.Parse(p->body, p->extra);
    return p;
}

}  // namespace

TEST(LpsRecordTable, DirectoryRowsFillProfiles) {
    auto entries = po::SampleDirectory();
    // With a single row the loop could not tell a reader that honours the row index from one that
    // returns the first row each time.
    ASSERT_GE(entries.size(), 2u);
    po::RecordTable t = po::DirectoryTable(entries);
    // A value other than the 0 that extra starts with, so the check below proves Parse stored it.
    t.word12 = 77;
    auto p = ParseTable(po::BuildRecordTable(t));
    ASSERT_EQ(p->status, 1u);
    EXPECT_EQ(p->extra, 77u);
    ASSERT_EQ(p->table.GetRowCount(), static_cast<int32_t>(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(i);
        ZENTO_CContactInfo info;
        EXPECT_EQ(ReadContactInfoRow(p->table, static_cast<int>(i), info), 1);
        EXPECT_EQ(info.username, ZENTO_CString(entries[i].username.c_str()));
        EXPECT_EQ(info.domain, ZENTO_CString(entries[i].domain.c_str()));
        EXPECT_EQ(info.firstName, ZENTO_CString(entries[i].firstName));
        EXPECT_EQ(info.location, ZENTO_CString(entries[i].location));
        EXPECT_EQ(info.statusDesc, ZENTO_CString(entries[i].statusDesc));
        EXPECT_EQ(info.email, ZENTO_CString());
    }
}

TEST(LpsRecordTable, MissingAndDuplicateColumns) {
    po::RecordTable t;
    t.columns = {"Username", "Domain", "Domain", "nickname"};
    t.rows = {{"ivan", "mail.ru", "other.ru", "lower"}, {"petr", "bk.ru", "x", "y"}};
    auto p = ParseTable(po::BuildRecordTable(t));
    ASSERT_EQ(p->table.GetRowCount(), 2);
    ZENTO_CContactInfo info;
    ReadContactInfoRow(p->table, 1, info);
    EXPECT_EQ(info.username, ZENTO_CString(u"petr"));
    EXPECT_EQ(info.domain, ZENTO_CString(u"bk.ru"));  // the first of two
    EXPECT_EQ(info.nickname, ZENTO_CString());        // other letter case is not the column
    EXPECT_EQ(info.firstName, ZENTO_CString());
    EXPECT_EQ(p->table.GetColumnName(3), ZENTO_CString(u"nickname"));
    EXPECT_EQ(p->table.GetColumnName(4), ZENTO_CString());
    // Row 2 is one past the last of two rows, and the answer is a null pointer; a column name out
    // of range gives an empty string instead.
    EXPECT_EQ(p->table.GetCellAt(2, 0), nullptr);
}

TEST(LpsRecordTable, HeaderFailures) {
    po::RecordTable failed;
    failed.status = 5;
    failed.columns = {"Username"};
    auto p = ParseTable(po::BuildRecordTable(failed));
    // The server's own status comes back unchanged, and the column that was sent yields no rows.
    EXPECT_EQ(p->status, 5u);
    EXPECT_EQ(p->table.GetRowCount(), 0);

    // The body holds two cells, "Username" and "ivan". With a count of 3 both are taken as names
    // and the third runs off the end. Status stays 1 in all four cases, so a caller has to look at
    // the row count as well.
    for (uint32_t columns : {0u, 10000u, 0xFFFFFFFFu, 3u}) {  // 3: more names than bytes
        SCOPED_TRACE(columns);
        po::RecordTable t;
        t.columns = {"Username"};
        t.rows = {{"ivan"}};
        t.columnCountOverride = columns;
        auto q = ParseTable(po::BuildRecordTable(t));
        EXPECT_EQ(q->status, 1u);
        EXPECT_EQ(q->table.GetRowCount(), 0);
        EXPECT_EQ(q->table.firstRow, nullptr);
    }
    // One column is announced, but the body ends with the header.
    auto bare = ParseTable(Hex("01000000 01000000 00000000 00000000"));
    EXPECT_EQ(bare->status, 1u);
    EXPECT_EQ(bare->table.GetRowCount(), 0);
    // Three bytes do not even fill the first header word.
    auto tiny = ParseTable(Hex("010000"));
    EXPECT_EQ(tiny->table.GetRowCount(), 0);
}

TEST(LpsRecordTable, CellPastTheEndIsNotFollowed) {
    // Two columns; the second row's last cell claims far more bytes than remain.
    Bytes body = Cat({Hex("01000000 02000000 00000000 00000000"), Hex("01000000"), Ascii("A"),
                      Hex("01000000"), Ascii("B"), Hex("01000000 61 01000000 62"),
                      Hex("01000000 63 ffffff7f 64")});
    // After the 16 header bytes come 10 bytes of names and 10 for the first row. The second row
    // has its "c", but its last length reads 0x7FFFFFFF with one byte left, so the whole row is
    // not counted.
    auto p = ParseTable(body);
    EXPECT_EQ(p->table.GetRowCount(), 1);
    EXPECT_EQ(p->table.GetCellByName(u"B", 0).GetString(0), ZENTO_CString(u"b"));
    EXPECT_EQ(p->table.GetCellByName(u"B", 1).GetLength(), 0);
    // Two names of 4 length bytes and 1 letter each: 2 * 5 = 10.
    EXPECT_EQ(GetLpsCellsSize(body.data() + 16, 2, body.data() + body.size()), 10);
    // Asking for more cells than the body holds gives -1, not the size of those that fit.
    EXPECT_EQ(GetLpsCellsSize(body.data() + 16, 99, body.data() + body.size()), -1);
}

TEST(LpsRecordTable, RowCountOfEmptyTableIsCountedAgain) {
    po::RecordTable t;
    t.columns = {"Username"};
    auto p = ParseTable(po::BuildRecordTable(t));
    EXPECT_EQ(p->table.GetRowCount(), 0);
    // Read after the call, so a negative "not counted yet" mark left in the field would fail here.
    EXPECT_EQ(p->table.rowCount, 0);
}

TEST(ContactInfo, StreamForm) {
    ZENTO_CContactInfo info;
    info.nickname = u"Ник";
    info.email = u"a@b";
    ZENTO_CReaderWriter out;
    EXPECT_EQ(info.Write(out), 1);
    Bytes written = Written(out);
    // The count word, 22 length words, then three UTF-16 units (6 bytes) for each of the two texts
    // set: 104 bytes. Empty fields still cost their length word.
    ASSERT_EQ(written.size(), 4u + 22 * 4 + 6 + 6);
    EXPECT_EQ(Bytes(written.begin(), written.begin() + 4), Hex("16000000"));

    ZENTO_CContactInfo back;
    ZENTO_CBufferInputStream in(written.data(), static_cast<int>(written.size()));
    ASSERT_TRUE(back.Read(in));
    EXPECT_EQ(back.nickname, ZENTO_CString(u"Ник"));
    EXPECT_EQ(back.email, ZENTO_CString(u"a@b"));

    // Count 21 reads 21 fields; count 25 still reads 22; count 20 is refused.
    Bytes of21 = written;
    of21[0] = 21;
    ZENTO_CContactInfo shortInfo;
    ZENTO_CBufferInputStream in21(of21.data(), static_cast<int>(of21.size()));
    ASSERT_TRUE(shortInfo.Read(in21));
    EXPECT_EQ(shortInfo.email, ZENTO_CString());
    // What is left is the email, the 22nd field: 4 length bytes and 6 of text.
    EXPECT_EQ(in21.GetSize(), 10);
    Bytes of25 = written;
    of25[0] = 25;
    ZENTO_CBufferInputStream in25(of25.data(), static_cast<int>(of25.size()));
    ZENTO_CContactInfo longInfo;
    ASSERT_TRUE(longInfo.Read(in25));
    EXPECT_EQ(longInfo.email, ZENTO_CString(u"a@b"));
    Bytes of20 = written;
    of20[0] = 20;
    ZENTO_CBufferInputStream in20(of20.data(), static_cast<int>(of20.size()));
    EXPECT_FALSE(ZENTO_CContactInfo().Read(in20));
    // A field cut short is a failure, not a profile.
    ZENTO_CBufferInputStream cut(written.data(), static_cast<int>(written.size()) - 1);
    // The missing byte belongs to the email, the last field, so even a profile that is otherwise
    // whole is refused.
    EXPECT_FALSE(ZENTO_CContactInfo().Read(cut));
}

TEST(ContactInfo, NicknameSanitising) {
    struct Case {
        std::u16string in, out;
    };
    // Dropped characters leave no space behind ("a\tb" becomes "ab"), outer spaces are trimmed,
    // and letters of other scripts stay. A text of nothing but separators comes out empty, so
    // callers need a fallback name.
    for (const Case& c :
         {Case{u"  Ёжик, №5 (the) best!  ", u"Ёжик №5 (the) best!"}, Case{u",,,;;;", u""},
          Case{u"a\tb\u263Ac", u"abc"}, Case{u"x.y*z@w_q-r+s?", u"x.y*z@w_q-r+s?"},
          Case{u"Été", u"Été"}, Case{u" 李雷, שלום, سلام ", u"李雷 שלום سلام"},
          Case{u"Straße ªb", u"Straße ªb"}}) {
        EXPECT_EQ(SanitizeNicknameText(ZENTO_CString(c.in)), ZENTO_CString(c.out));
    }
    EXPECT_TRUE(IsGeoPointType(u"geo-point"));
    EXPECT_FALSE(IsGeoPointType(u"Geo-point"));
}
