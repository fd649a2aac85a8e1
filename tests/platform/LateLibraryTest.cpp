// Libraries the first frame does not need are loaded by the calls of their
// functions, which then work as the library's own; Nettle stays loaded only
// while a digest is made.
#include <gtest/gtest.h>
#include <nettle/md5.h>
#include <zlib.h>

#include <cstring>

#include "platform/LateLibrary.h"
#include "platform/LateNettle.h"

namespace {

TEST(LateLibrary, NettleIsLoadedOnlyWhileADigestIsMade) {
    platform::LateLibrary& library = platform::NettleLibrary();
    EXPECT_FALSE(library.IsLoaded());
    for (int round = 0; round < 2; ++round) {
        md5_ctx context;
        md5_init(&context);
        EXPECT_TRUE(library.IsLoaded());
        md5_update(&context, 3, reinterpret_cast<const uint8_t*>("abc"));
        uint8_t digest[MD5_DIGEST_SIZE] = {};
        md5_digest(&context, sizeof(digest), digest);
        EXPECT_FALSE(library.IsLoaded()) << round;
        const uint8_t expected[MD5_DIGEST_SIZE] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                                                   0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
        EXPECT_EQ(std::memcmp(digest, expected, sizeof(digest)), 0) << round;
    }
}

TEST(LateLibrary, AnyLibraryByItsFileName) {
    platform::LateLibrary zlib("libz.so.1");
    EXPECT_FALSE(zlib.IsLoaded());
    const auto version = reinterpret_cast<decltype(&zlibVersion)>(zlib.Symbol("zlibVersion"));
    EXPECT_TRUE(zlib.IsLoaded());
    // The version of the file loaded, as its own header spells it.
    EXPECT_EQ(std::strncmp(version(), ZLIB_VERSION, 2), 0);
}

}  // namespace
