#include <gtest/gtest.h>

#include <string>

#include "foundation/AvatarPaths.h"
#include "foundation/FileUtils.h"
#include "platform/Config.h"

namespace {

class AvatarPathsTest : public ::testing::Test {
protected:
    // The base already ends in a slash here; the slash test replaces it with one that does not.
    void SetUp() override { platform::SetConfigOverride(kAvatarUrlKey, "http://127.0.0.1:8080/"); }
    void TearDown() override { platform::ClearConfigOverride(kAvatarUrlKey); }
};

TEST_F(AvatarPathsTest, UrlPicksThePictureSizeByScale) {
    EXPECT_EQ(GetAvatarUrl(u"user@mail.example.org", 1),
              u"http://127.0.0.1:8080/mail/user/_ovtpavatarsmall");
    EXPECT_EQ(GetAvatarUrl(u"user@mail.example.org", 2),
              u"http://127.0.0.1:8080/mail/user/_ovtpavatarbig");
}

TEST_F(AvatarPathsTest, BaseUrlGetsItsSlash) {
    platform::SetConfigOverride(kAvatarUrlKey, "http://pictures.example");
    EXPECT_EQ(GetAvatarUrl(u"a@b.c", 1), u"http://pictures.example/b/a/_ovtpavatarsmall");
}

// The user and the domain label are escaped separately. In "a b/../x" the slashes become %2F, so
// the user stays one path segment, while the dots pass through unchanged.
TEST_F(AvatarPathsTest, UserAndDomainArePercentEncoded) {
    EXPECT_EQ(GetAvatarUrl(u"a b/../x@d?m.ru", 1),
              u"http://127.0.0.1:8080/d%3Fm/a%20b%2F..%2Fx/_ovtpavatarsmall");
    EXPECT_EQ(GetAvatarUrl(u"first+tag@list.ru", 2),
              u"http://127.0.0.1:8080/list/first%2Btag/_ovtpavatarbig");
    // Cyrillic goes out as its code page 1251 bytes.
    EXPECT_EQ(GetAvatarUrl(u"\u044f@mail.ru", 1),
              u"http://127.0.0.1:8080/mail/%FF/_ovtpavatarsmall");
}

TEST_F(AvatarPathsTest, UrlNeedsAnAt) {
    EXPECT_EQ(GetAvatarUrl(u"nobody", 1), u"");
}

TEST_F(AvatarPathsTest, FileIsDomainLabelDotUserInTheAvatarFolder) {
    EXPECT_EQ(GetAvatarFilePath(u"user@mail.example.org"),
              GetModuleDirectory() + u"data\\Avatars\\mail.user.jpg");
    EXPECT_EQ(GetAvatarFilePath(u"first.last+x_y-z@host"),
              GetModuleDirectory() + u"data\\Avatars\\host.first.last+x_y-z.jpg");
}

TEST_F(AvatarPathsTest, OnlyValidAddressesNameAFile) {
    const char16_t* bad[] = {
        u"",
        u"nobody",                 // no '@'
        u"@mail.ru",               // no user
        u"user@",                  // no domain
        u"user@.ru",               // empty domain label
        u"a@b@c.ru",               // two '@'
        u"../../etc/passwd@x.ru",  // folders
        u"user@..\\..\\x",         // folders the other way
        u"us:er@mail.ru",          // drive or stream separator
        u"us er@mail.ru",          // blank
        u"user@mail.ru\n",         // control
        u"\u044f@mail.ru",         // outside ASCII
    };
    // The validity check and the path function must agree, so a refused address also yields an
    // empty path.
    for (const char16_t* address : bad) {
        EXPECT_FALSE(IsValidAvatarAddress(address))
            << std::string(address, address + std::char_traits<char16_t>::length(address));
        EXPECT_EQ(GetAvatarFilePath(address), u"");
    }
    // The user part alone has the maximum length, so "@b.c" takes the address four characters past
    // it.
    EXPECT_FALSE(IsValidAvatarAddress(std::u16string(kMaxAvatarAddressLength, u'a') + u"@b.c"));
    EXPECT_TRUE(IsValidAvatarAddress(u"user@mail.ru"));
    // A domain without a dot is accepted, its whole name serving as the label.
    EXPECT_TRUE(IsValidAvatarAddress(u"user@localhost"));
}

}  // namespace
