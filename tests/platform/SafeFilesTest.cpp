/*
 * Checks that ReplaceFileWhole puts a new file at a name instead of writing through whatever stood
 * there. The fixture gives a fresh temporary folder, Replace makes the call, and Read takes the
 * bytes back through plain standard streams. Links at the name are the telling cases, since the
 * link's target or the file's other name must keep its old bytes, and counting the folder's
 * entries shows leftovers.
 */
#include "platform/SafeFiles.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/Files.h"

using namespace platform;

namespace {

class SafeFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velotak-safe-XXXXXX";
        // mkdtemp writes the chosen suffix over the X's, so the pattern has to be a writable array
        // and is copied only after the call.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static bool Replace(const std::string& path, const std::string& bytes) {
        return ReplaceFileWhole(FromNativePath(path), bytes.data(), bytes.size());
    }
    // Nothing but the named entries is left in the folder: no stray temporaries.
    std::size_t Entries() const {
        return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(m_root),
                                                      std::filesystem::directory_iterator()));
    }

    std::string m_root;
};

}  // namespace

TEST_F(SafeFiles, NewAndExistingFilesTakeExactlyTheBytes) {
    const std::string file = m_root + "/register.jpg";
    // The length is given because the third byte is zero: from the literal alone the string would
    // end after two bytes.
    ASSERT_TRUE(Replace(file, std::string("\xFF\xD8\x00\x01", 4)));
    EXPECT_EQ(Read(file), std::string("\xFF\xD8\x00\x01", 4));
    ASSERT_TRUE(Replace(file, ""));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(Read(file), "");
    EXPECT_EQ(Entries(), 1u);
}

TEST_F(SafeFiles, LinkAtTheNameIsReplacedAndItsTargetLeftAlone) {
    const std::string target = m_root + "/precious.txt";
    const std::string file = m_root + "/register.gif";
    std::ofstream(target) << "keep me";
    // Opening register.gif for writing would follow the link and overwrite precious.txt.
    ASSERT_EQ(symlink(target.c_str(), file.c_str()), 0);
    ASSERT_TRUE(Replace(file, "GIF89a"));
    EXPECT_EQ(Read(target), "keep me");
    EXPECT_FALSE(std::filesystem::is_symlink(file));
    EXPECT_EQ(Read(file), "GIF89a");
    EXPECT_EQ(Entries(), 2u);
}

TEST_F(SafeFiles, HardLinkAtTheNameKeepsItsOtherNameIntact) {
    const std::string other = m_root + "/other.dat";
    const std::string file = m_root + "/register.pic";
    std::ofstream(other) << "other bytes";
    // Both names now stand for one file, so writing into it in place would change other.dat as
    // well.
    ASSERT_EQ(link(other.c_str(), file.c_str()), 0);
    ASSERT_TRUE(Replace(file, "new"));
    EXPECT_EQ(Read(other), "other bytes");
    EXPECT_EQ(Read(file), "new");
}

TEST_F(SafeFiles, MissingFolderFailsAndLeavesNothing) {
    EXPECT_FALSE(Replace(m_root + "/no-such-folder/register.pic", "x"));
    // Zero entries also shows that the missing folder was not created on the way.
    EXPECT_EQ(Entries(), 0u);
}
