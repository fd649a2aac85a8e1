// New-mail notices: the body read into a notice with a sender fit to show.
#include <gtest/gtest.h>

#include <string>

#include "ovtp/OvtpMailNotice.h"
#include "tests/peers/OvtpServerBodies.h"
#include "tests/peers/OvtpWire.h"

namespace {

namespace ov = peers::ovtp;

std::unique_ptr<NewMailRecord> Read(const ov::Bytes& body) {
    ZENTO_CBufferInputStream in(body.data(), static_cast<int>(body.size()));
    return ReadNewMailBody(in);
}

std::string Utf8(const std::u16string& s) {
    return ZENTO_CString(s).GetMultiByte(platform::CP_UTF8);
}

TEST(OvtpMailNotice, NoticeFromTheServer) {
    auto notice = Read(
        ov::BuildMailNotice(0, u"Иван Петров <ivan@example.ru>", u"Отчёт", 0x0102030405060708ull));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->reserved, 0);
    EXPECT_EQ(notice->leadingValue, 0u) << "a leading value of 0 still makes a notice";
    EXPECT_EQ(notice->sender, u"\"Иван Петров\" <ivan@example.ru>") << Utf8(notice->sender);
    EXPECT_EQ(notice->subject, u"Отчёт");
    EXPECT_FALSE(notice->noSubject);
    EXPECT_FALSE(notice->reservedFlag);
    EXPECT_EQ(notice->letterId, (std::array<uint8_t, 8>{8, 7, 6, 5, 4, 3, 2, 1}));
}

TEST(OvtpMailNotice, SenderTable) {
    struct Case {
        std::u16string from;
        std::u16string sender;
    };
    const Case cases[] = {
        {u"Иван Петров <ivan@example.ru>", u"\"Иван Петров\" <ivan@example.ru>"},
        {u"ivan@example.ru", u"\"\" <ivan@example.ru>"},
        {u"Петров, Иван <ivan@example.ru>", u"\"Петров Иван\" <ivan@example.ru>"},
        {u"@example.ru", u"@example.ru"},
        {u"Иван Петров", u"Иван Петров"},
        // The at sign is trimmed with the brackets: what is left is no address.
        {u"Иван <x@>", u""},
        {u"Иван <x@@>", u""},
        {u"a b@", u""},
        // Only the part behind the last at sign's word is the address.
        {u"a <b@c@d>", u"\"a b@\" <c@d>"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatMailSender(ZENTO_CString(c.from)).ToStdString(), c.sender) << Utf8(c.from);
    }
    EXPECT_EQ(FindAddressStart(u"Иван <ivan@example.ru>"), 6);
    EXPECT_EQ(FindAddressStart(u"ivan@example.ru"), 0);
    EXPECT_EQ(FindAddressStart(u"@example.ru"), -1);
    EXPECT_EQ(FindAddressStart(u"no address"), -1);
}

TEST(OvtpMailNotice, SubjectsWithoutText) {
    for (const char16_t* subject : {u"", u"   ", u"\" \"", u"\"\""}) {
        auto notice = Read(ov::BuildMailNotice(7, u"a@b.ru", subject, 1));
        ASSERT_NE(notice, nullptr);
        EXPECT_EQ(notice->subject, u"[Без темы]");
        EXPECT_TRUE(notice->noSubject);
        EXPECT_EQ(notice->leadingValue, 7u);
    }
    auto padded = Read(ov::BuildMailNotice(7, u"a@b.ru", u" \"Тема\" ", 1));
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(padded->subject, u" \"Тема\" ") << "a subject with text stays untrimmed";
    EXPECT_FALSE(padded->noSubject);
}

TEST(OvtpMailNotice, BrokenBodies) {
    const ov::Bytes whole = ov::BuildMailNotice(1, u"a@b.ru", u"s", 0x1122334455667788ull);
    // Cut inside the leading value, the from text, or before any id byte: no notice.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{4}, size_t{9}, whole.size() - 8}) {
        EXPECT_EQ(Read(ov::Bytes(whole.begin(), whole.begin() + cut)), nullptr) << cut;
    }
    // One id byte is enough; the rest stays 0.
    auto shortId = Read(ov::Bytes(whole.begin(), whole.end() - 7));
    ASSERT_NE(shortId, nullptr);
    EXPECT_EQ(shortId->letterId, (std::array<uint8_t, 8>{0x88, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(Read(ov::BuildMailNotice(1, u"", u"s", 1)), nullptr) << "an empty from text";
    // A subject that claims more than is left counts as empty; its bytes are left for the id.
    ov::Bytes lying = ov::Writer().U32(1).LpsCp1251(u"a@b.ru").U32(1000).U64(5).bytes();
    auto lyingNotice = Read(lying);
    ASSERT_NE(lyingNotice, nullptr);
    EXPECT_EQ(lyingNotice->subject, u"[Без темы]");
}

}  // namespace
