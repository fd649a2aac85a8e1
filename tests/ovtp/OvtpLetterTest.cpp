// The mail-letter parser: headers, date, flags, content types and parts.
#include <gtest/gtest.h>

#include <string>

#include "ovtp/OvtpBodyRecords.h"
#include "ovtp/ZENTO_CPop3Letter.h"
#include "tests/peers/OvtpServerBodies.h"

namespace {

namespace ov = peers::ovtp;

// Glues Content-Type lines and bodies behind a shared header block, runs the text through
// ZENTO_CPop3Letter::Parse, and checks its verdict and the fields it fills. Several tests cut a
// variant into this block with find and replace, so the date, the flag value and the header order
// here are anchors: changing one breaks those edits. Parse takes text with bare LF, so a letter
// built by the fake server goes through FromServer first. ParseContentType is also called
// directly, to tell its own rules from what Parse demands on top of them.
const std::u16string kHead =
    u"From: ivan@example.ru\n"
    u"Sender: ivan@example.ru\n"
    u"Subject: Hello\n"
    u"Date: Mon, 21 Dec 2009 13:45:07 +0300\n"
    u"MIME-Version: 1.0\n"
    u"X-OVTP-Version: 1\n"
    u"X-OVTP-Flags: 200000\n";

// The head must end in a line break and hold no empty line: the Content-Type line then joins its
// headers, and the first empty line starts the body. The body has a line break of its own, to show
// that it is kept whole.
std::u16string PlainLetter(const std::u16string& head = kHead) {
    return head + u"Content-Type: text/plain; charset=windows-1251\n\nHi there\nsecond line";
}

// A letter as the fake server sends it, with the CR LF the caller turns into LF.
ZENTO_CString FromServer(const ov::MimeLetter& l) {
    const std::string bytes = ov::BuildMimeLetter(l);
    std::u16string text;
    // Going through unsigned char keeps bytes from 0x80 up from turning negative before they reach
    // the conversion.
    for (unsigned char c : bytes) text.push_back(platform::Cp1251ToUnicode(c));
    return CrLfToLf(ZENTO_CString(text));
}

TEST(OvtpLetter, PlainLetterFillsEveryField) {
    ZENTO_CPop3Letter letter;
    ASSERT_TRUE(letter.Parse(ZENTO_CString(PlainLetter())));
    EXPECT_EQ(letter.from, u"ivan@example.ru");
    EXPECT_EQ(letter.sender, u"ivan@example.ru");
    EXPECT_EQ(letter.subject, u"Hello");
    EXPECT_EQ(letter.date, u"Mon, 21 Dec 2009 13:45:07 +0300");
    EXPECT_EQ(letter.mimeVersion, u"1.0");
    EXPECT_EQ(letter.ovtpVersion, u"1");
    // The header value is hexadecimal without a prefix: 200000 reads as 0x200000, not as the
    // decimal number.
    EXPECT_EQ(letter.flags, 0x00200000u);
    EXPECT_EQ(letter.multichatType, 0u);
    EXPECT_EQ(letter.mimeType, u"text/plain");
    EXPECT_EQ(letter.charset, u"windows-1251");
    // The zone is kept in minutes: +0300 gives 3 * 60 = 180. UTC is the written time less the
    // zone, so 13:45:07 becomes 10:45:07.
    EXPECT_EQ(letter.zoneMinutes, 180);
    EXPECT_EQ(letter.utcTime.wYear, 2009);
    EXPECT_EQ(letter.utcTime.wMonth, 12);
    EXPECT_EQ(letter.utcTime.wDay, 21);
    EXPECT_EQ(letter.utcTime.wHour, 10);
    EXPECT_EQ(letter.utcTime.wMinute, 45);
    EXPECT_EQ(letter.utcTime.wSecond, 7);
    // A letter that is not multipart still yields one part. It takes the letter's type and
    // charset, while its own contentType stays empty because it has no header of its own.
    ASSERT_EQ(letter.parts.size(), 1u);
    const auto& part = *letter.parts[0];
    EXPECT_TRUE(part.contentType.IsEmpty());
    EXPECT_EQ(part.mimeType, u"text/plain");
    EXPECT_EQ(part.charset, u"windows-1251");
    EXPECT_EQ(part.body, u"Hi there\nsecond line");
}

// Each refusal of the grammar, and the near misses that are still accepted.
TEST(OvtpLetter, HeaderAndTypeTable) {
    struct Case {
        const char* name;
        std::u16string text;
        bool accepted;
    };
    // Everything Parse requires except From and Content-Type, ending in a line break so that a row
    // can put lines before and after it.
    const std::u16string noFrom = u"Date: Mon, 21 Dec 2009 13:45:07\nX-OVTP-Flags: 0\n";
    // The rows work in pairs. An empty body passes for text/plain but not for the auth request; an
    // auth request needs no charset but text/plain does; flag 0x400000 makes the multichat type
    // header mandatory. Header names and type values are compared with case.
    const Case cases[] = {
        {"plain", PlainLetter(), true},
        {"CR LF still in it",
         [] {
             std::u16string t;
             for (char16_t c : PlainLetter()) {
                 // Turns the separator into CR LF CR LF, so the text no longer holds two adjacent
                 // LFs to end the headers.
                 if (c == u'\n')
                     t += u'\r';
                 t += c;
             }
             return t;
         }(),
         false},
        {"no From", noFrom + u"Content-Type: text/plain; charset=x\n\nbody", false},
        {"from in other case",
         u"from: a@b\n" + noFrom + u"Content-Type: text/plain; charset=x\n\nbody", false},
        {"empty From", u"From:   \n" + noFrom + u"Content-Type: text/plain; charset=x\n\nbody",
         false},
        {"no Date", u"From: a@b\nX-OVTP-Flags: 0\nContent-Type: text/plain; charset=x\n\nbody",
         false},
        {"no flags",
         u"From: a@b\nDate: Mon, 21 Dec 2009 13:45:07\nContent-Type: text/plain; charset=x\n\nb",
         false},
        {"no Content-Type", u"From: a@b\n" + noFrom.substr(0) + u"\nbody", false},
        {"type in other case", kHead + u"Content-Type: Text/Plain; charset=x\n\nbody", false},
        {"unknown type", kHead + u"Content-Type: text/html; charset=x\n\nbody", false},
        {"empty type", kHead + u"Content-Type:  ; charset=x\n\nbody", false},
        {"plain without charset", kHead + u"Content-Type: text/plain\n\nbody", false},
        {"empty charset value", kHead + u"Content-Type: text/plain; charset=\n\nbody", false},
        {"charset behind an empty parameter",
         kHead + u"Content-Type: text/plain;; charset=x\n\nbody", false},
        {"plain with empty body", kHead + u"Content-Type: text/plain; charset=x\n\n", true},
        {"no empty line at all", kHead + u"Content-Type: text/plain; charset=x\nbody", false},
        {"auth request", kHead + u"Content-Type: application/x-ovtp-auth-req\n\nQUJD", true},
        {"auth request without body", kHead + u"Content-Type: application/x-ovtp-auth-req\n\n",
         false},
        {"multichat without its type",
         u"From: a@b\nDate: Mon, 21 Dec 2009 13:45:07\nX-OVTP-Flags: 400000\n"
         u"Content-Type: text/plain; charset=x\n\nbody",
         false},
        {"weekday missing",
         u"From: a@b\nDate: 21 Dec 2009 13:45:07\nX-OVTP-Flags: 0\n"
         u"Content-Type: text/plain; charset=x\n\nbody",
         false},
        {"month unknown",
         u"From: a@b\nDate: Mon, 21 Dez 2009 13:45:07\nX-OVTP-Flags: 0\n"
         u"Content-Type: text/plain; charset=x\n\nbody",
         false},
        {"date cut before the seconds",
         u"From: a@b\nDate: Mon, 21 Dec 2009 13:45:0\nX-OVTP-Flags: 0\n"
         u"Content-Type: text/plain; charset=x\n\nbody",
         false},
        {"date of the weekday alone",
         u"From: a@b\nDate: Mo\nX-OVTP-Flags: 0\n"
         u"Content-Type: text/plain; charset=x\n\nbody",
         false},
        {"date cut inside the month",
         u"From: a@b\nDate: Mon, 1 De\nX-OVTP-Flags: 0\n"
         u"Content-Type: text/plain; charset=x\n\nbody",
         false},
    };
    for (const Case& c : cases) {
        // A fresh letter for each row, so that no field set by an earlier row can help a later one
        // pass.
        ZENTO_CPop3Letter letter;
        EXPECT_EQ(letter.Parse(ZENTO_CString(c.text)), c.accepted) << c.name;
    }
}

TEST(OvtpLetter, RepeatedAndFoldedHeaders) {
    ZENTO_CPop3Letter letter;
    // Taking the shared head from Date onwards drops its own From, Sender and Subject, so the only
    // ones left are those written here.
    const std::u16string text =
        u"From: first@example.ru\nFrom: second@example.ru\n"
        u"Subject: a long subject\n  continued here\n" +
        kHead.substr(kHead.find(u"Date")) + u"Content-Type: text/plain; charset=x\n\nbody";
    ASSERT_TRUE(letter.Parse(ZENTO_CString(text)));
    EXPECT_EQ(letter.from, u"first@example.ru") << "the first of two wins";
    EXPECT_EQ(letter.subject, u"a long subject") << "a folded line is not joined";
    // A header that only appears in the body is not a header.
    ZENTO_CPop3Letter bodyOnly;
    // The first empty line comes right after Subject. All the required headers stand behind it, so
    // they count as body text and the letter is refused for lack of them.
    EXPECT_FALSE(bodyOnly.Parse(
        ZENTO_CString(u"Subject: x\n\nFrom: a@b\nDate: Mon, 21 Dec 2009 13:45:07\n"
                      u"X-OVTP-Flags: 0\nContent-Type: text/plain; charset=x\n\nb")));
}

TEST(OvtpLetter, DateColumnsAndZones) {
    struct Case {
        std::u16string date;
        int day, dow, hourUtc, zone;
    };
    // Worked example: -0930 is -(9 * 60 + 30) = -570 minutes, and 03:15 plus 9:30 is 12:45, hence
    // hour 12. GMT, a missing zone and an impossible one all count as offset 0, so the hour stays
    // 13 and the letter is still accepted.
    const Case cases[] = {
        {u"Mon, 21 Dec 2009 13:45:07 +0300", 21, 1, 10, 180},
        {u"Sat, 5 Dec 2009 13:45:07 +0000", 5, 6, 13, 0},
        {u"Sat, 05 Dec 2009 13:45:07 GMT", 5, 6, 13, 0},
        {u"Sat, 5 Dec 2009 13:45:07", 5, 6, 13, 0},
        {u"Sat, 5 Dec 2009 03:15:07 -0930", 5, 6, 12, -570},
        {u"Sat, 5 Dec 2009 13:45:07 +9999", 5, 6, 13, 0},  // not a zone
    };
    for (const Case& c : cases) {
        ZENTO_CPop3Letter letter;
        std::u16string text = kHead;
        // Swaps the whole date value. The length is measured on a copy of the date in the shared
        // head, so the two literals must stay equal or part of the old date is left behind.
        text.replace(text.find(u"Mon, 21"),
                     std::u16string(u"Mon, 21 Dec 2009 13:45:07 +0300").size(), c.date);
        ASSERT_TRUE(letter.Parse(ZENTO_CString(text + u"Content-Type: text/plain; charset=x\n\nb")))
            << ZENTO_CString(c.date).GetMultiByte(platform::CP_UTF8);
        EXPECT_EQ(letter.utcTime.wDay, c.day);
        EXPECT_EQ(letter.utcTime.wHour, c.hourUtc);
        EXPECT_EQ(letter.zoneMinutes, c.zone);
        EXPECT_EQ(letter.time.wMinute, letter.utcTime.wMinute);
    }
    // An impossible date is kept for the record but names no moment.
    ZENTO_CPop3Letter impossible;
    std::u16string text = kHead;
    // Works in two steps: "21 Dec 2009" becomes "31 Feb Dec 2009", and erasing the first " Dec"
    // leaves "31 Feb 2009". The text has the right form, so parsing succeeds.
    text.replace(text.find(u"21 Dec"), 2, u"31 Feb");
    text.erase(text.find(u" Dec"), 4);
    ASSERT_TRUE(
        impossible.Parse(ZENTO_CString(text + u"Content-Type: text/plain; charset=x\n\nb")));
    // Year 0 marks a date with no UTC moment, while the fields as written stay readable in time.
    EXPECT_EQ(impossible.utcTime.wYear, 0);
    EXPECT_EQ(impossible.time.wDay, 31);
}

TEST(OvtpLetter, FlagsReadAsHexWithOrWithoutPrefix) {
    for (const char16_t* flags : {u"0x400080", u"400080", u"  400080"}) {
        ZENTO_CPop3Letter letter;
        std::u16string text = kHead;
        text.replace(text.find(u"200000"), 6, flags);
        // 0x400080 includes 0x400000, and a letter with that flag is refused unless it names its
        // multichat type. That header takes hexadecimal with a prefix too.
        text += u"X-OVTP-Multichat-Type: 0x3\nContent-Type: text/plain; charset=x\n\nb";
        ASSERT_TRUE(letter.Parse(ZENTO_CString(text)));
        EXPECT_EQ(letter.flags, 0x400080u);
        EXPECT_EQ(letter.multichatType, 3u);
    }
}

TEST(OvtpLetter, ContentTypeParameters) {
    // The charset starts with a value so that a failed call can be seen to leave it alone: an
    // empty type is refused before any parameter is stored.
    ZENTO_CString type, charset(u"kept"), boundary;
    EXPECT_FALSE(ZENTO_CPop3Letter::ParseContentType(u" ; charset=x", type, charset, boundary));
    EXPECT_EQ(charset, u"kept");
    // Names and values are trimmed, so "charset = a" counts as charset and is then replaced by b.
    // The entry without an equals sign and the unknown name are passed over without ending the
    // list.
    ASSERT_TRUE(ZENTO_CPop3Letter::ParseContentType(
        u" multipart/alternative ; boundary=\"q\" ; junk; charset = a ; charset=b; name=v", type,
        charset, boundary));
    EXPECT_EQ(type, u"multipart/alternative");
    EXPECT_EQ(boundary, u"\"q\"") << "quotation marks stay";
    EXPECT_EQ(charset, u"b") << "a later parameter overwrites";
    ZENTO_CString t2, c2, b2;
    // The call itself succeeds, since the type was read. It is Parse that later refuses text/plain
    // for the missing charset, as the table above shows.
    ASSERT_TRUE(ZENTO_CPop3Letter::ParseContentType(u"text/plain;;charset=x", t2, c2, b2));
    EXPECT_TRUE(c2.IsEmpty()) << "an empty parameter ends the list";
}

TEST(OvtpLetter, MultipartFromTheServerSplitsIntoParts) {
    ov::MimeLetter l = ov::MultichatLetter(u"room@conf.example.ru", u"petr@example.ru", u"Обед", 3,
                                           u"Идём", {"a@example.ru", "b@example.ru"});
    ZENTO_CPop3Letter letter;
    ASSERT_TRUE(letter.Parse(FromServer(l)));
    EXPECT_EQ(letter.mimeType, u"multipart/alternative");
    EXPECT_EQ(letter.multichatType, 3u);
    ASSERT_EQ(letter.parts.size(), 2u);
    EXPECT_EQ(letter.parts[0]->mimeType, u"text/plain");
    EXPECT_EQ(letter.parts[0]->charset, u"UTF-16LE");
    EXPECT_EQ(letter.parts[0]->transferEncoding, u"base64");
    // FindPart compares the full Content-Type value, not mimeType. The XML part is found by its
    // bare type, but the text part carries a charset parameter, so "text/plain" alone does not
    // match it.
    ASSERT_NE(letter.FindPart(u"application/x-ovtp+xml"), nullptr);
    EXPECT_EQ(letter.FindPart(u"application/x-ovtp+xml")->body,
              u"<members><member id=\"a@example.ru\"/><member id=\"b@example.ru\"/></members>");
    EXPECT_EQ(letter.FindPart(u"text/plain"), nullptr) << "the whole value is compared";

    // A second parse starts from no parts.
    ASSERT_TRUE(letter.Parse(ZENTO_CString(PlainLetter())));
    EXPECT_EQ(letter.parts.size(), 1u);
    // The boundary of the earlier multipart letter must not outlive it when the same object parses
    // a plain one.
    EXPECT_TRUE(letter.boundary.IsEmpty());
}

TEST(OvtpLetter, MultipartRefusals) {
    const std::u16string head = kHead + u"Content-Type: multipart/alternative; boundary=BB\n\n";
    struct Case {
        const char* name;
        // The expected part count doubles as the verdict: 0 means that Parse refuses the letter.
        std::u16string text;
        size_t parts;
    };
    // One bad part refuses the whole letter, even when a sound one follows. The quoted row fails
    // because the quotation marks stay in the boundary value, so it never matches the unquoted
    // delimiter lines.
    const Case cases[] = {
        {"two parts",
         head + u"--BB\nContent-Type: text/plain\n\nA\n--BB\nContent-Type: x/y\n\nB\n--BB--\n", 2},
        {"first part without type",
         head + u"--BB\nX: 1\n\nA\n--BB\nContent-Type: x/y\n\nB\n--BB--\n", 0},
        {"part without empty line", head + u"--BB\nContent-Type: text/plain\nA\n--BB--\n", 0},
        {"no closing delimiter", head + u"--BB\nContent-Type: text/plain\n\nA\n", 0},
        {"delimiters back to back", head + u"--BB--BB--BB", 0},
        {"quoted boundary",
         kHead + u"Content-Type: multipart/alternative; boundary=\"BB\"\n\n"
                 u"--BB\nContent-Type: text/plain\n\nA\n--BB--\n",
         0},
        {"no boundary",
         kHead + u"Content-Type: multipart/alternative\n\n--BB\nContent-Type: a/b\n\nA\n--BB--\n",
         0},
    };
    for (const Case& c : cases) {
        ZENTO_CPop3Letter letter;
        EXPECT_EQ(letter.Parse(ZENTO_CString(c.text)), c.parts > 0) << c.name;
        // A refused letter must also keep none of the parts it had read before the failure.
        EXPECT_EQ(letter.parts.size(), c.parts) << c.name;
    }
}

TEST(OvtpLetter, PartCountIsBounded) {
    std::u16string text = kHead + u"Content-Type: multipart/alternative; boundary=B\n\n";
    // Each part is complete, so the bound alone can keep any of them out.
    for (int i = 0; i < 1100; ++i) text += u"--B\nContent-Type: a/b\n\nx\n";
    text += u"--B--\n";
    ZENTO_CPop3Letter letter;
    ASSERT_TRUE(letter.Parse(ZENTO_CString(text)));
    // Surplus parts are dropped without refusing the letter: of the 1100 offered, 1001 are kept.
    EXPECT_EQ(letter.parts.size(), 1001u);
}

}  // namespace
