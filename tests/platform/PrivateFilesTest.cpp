/*
 * Checks the helpers that keep files and folders to their owner, against a real file system. The
 * tests that touch the disk each get a fresh temporary folder from the fixture, call a helper,
 * then look at the permission bits, the contents or the mere existence of what is left. Between
 * them they cover creating, reopening, exact reading, moving aside and a writer that is killed
 * halfway.
 */
#include "platform/PrivateFiles.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

using namespace platform;

namespace {

class PrivateFiles : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/velotak-private-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
    }
    void TearDown() override { std::filesystem::remove_all(m_root); }

    // Uses lstat, so a symbolic link is reported as itself and not as its target. The value for a
    // failed call, 0xFFFF, lies outside the 0777 mask and so can never equal an expected mode.
    static unsigned ModeOf(const std::string& path) {
        struct stat info {};
        return lstat(path.c_str(), &info) == 0 ? (info.st_mode & 0777u) : 0xFFFFu;
    }

    std::string m_root;
};

}  // namespace

// The three cases are a slash inside the path, a slash only at its start, where the root must not
// shrink to an empty string, and no slash at all, which means the current folder.
TEST(NativeFolderOf, FolderPartOfPathsOnDisk) {
    EXPECT_EQ(NativeFolderOf("/a/b/c.db"), "/a/b");
    EXPECT_EQ(NativeFolderOf("/c.db"), "/");
    EXPECT_EQ(NativeFolderOf("c.db"), ".");
}

TEST_F(PrivateFiles, FolderAndFileBecomeTheOwnersOnly) {
    const std::string folder = m_root + "/data";
    const std::string file = folder + "/velotak.db";
    ASSERT_TRUE(PreparePrivateFolder(folder));
    ASSERT_TRUE(PreparePrivateFile(file));
    EXPECT_EQ(ModeOf(folder), 0700u);
    EXPECT_EQ(ModeOf(file), 0600u);
    // Loosens the existing file, so the next call must narrow the mode of a file it did not
    // create.
    chmod(file.c_str(), 0644);
    ASSERT_TRUE(PreparePrivateFile(file));
    EXPECT_EQ(ModeOf(file), 0600u);
    // A link in place of the folder or the file is refused.
    const std::string link = m_root + "/link";
    ASSERT_EQ(symlink(folder.c_str(), link.c_str()), 0);
    EXPECT_FALSE(PreparePrivateFolder(link));
    const std::string fileLink = m_root + "/file-link";
    ASSERT_EQ(symlink(file.c_str(), fileLink.c_str()), 0);
    EXPECT_FALSE(PreparePrivateFile(fileLink));
}

// Rights of others go; the owner's are not widened: a folder or file its
// owner made read-only stays read-only, and the program does not write there.
TEST_F(PrivateFiles, AReadOnlyFolderOrFileIsNotMadeWritable) {
    const std::string folder = m_root + "/data";
    const std::string file = folder + "/velotak.db";
    const std::string key = folder + "/key";
    ASSERT_TRUE(PreparePrivateFolder(folder));
    ASSERT_TRUE(PreparePrivateFile(file));
    const uint8_t bytes[4] = {1, 2, 3, 4};
    ASSERT_TRUE(CreatePrivateFile(key, bytes, sizeof bytes));
    chmod(file.c_str(), 0444);
    chmod(key.c_str(), 0444);
    chmod(folder.c_str(), 0555);
    EXPECT_TRUE(PreparePrivateFolder(folder));
    // Only the owner's bits survive: 0555 & 0700 is 0500, with no write bit added.
    EXPECT_EQ(ModeOf(folder), 0500u);
    // Only the superuser opens it for writing at all.
    if (PreparePrivateFile(file)) {
        EXPECT_EQ(ModeOf(file), 0400u);
    }
    uint8_t out[4] = {};
    EXPECT_EQ(ReadPrivateFile(key, out, sizeof out), PrivateRead::Read);
    // Reading narrows the mode as well: the key was set to 0444 and nothing but ReadPrivateFile
    // has handled it since.
    EXPECT_EQ(ModeOf(key), 0400u);
    // Without the write bit on the folder, an ordinary user could not delete its entries and
    // TearDown would fail.
    chmod(folder.c_str(), 0700);
}

TEST_F(PrivateFiles, CreatedOnceThenReadExactly) {
    const std::string key = m_root + "/key";
    const uint8_t bytes[4] = {1, 2, 3, 4};
    uint8_t out[4] = {};
    EXPECT_EQ(ReadPrivateFile(key, out, sizeof out), PrivateRead::Missing);
    ASSERT_TRUE(CreatePrivateFile(key, bytes, sizeof bytes));
    EXPECT_EQ(ModeOf(key), 0600u);
    EXPECT_FALSE(CreatePrivateFile(key, bytes, sizeof bytes));  // never over an existing one
    EXPECT_EQ(ReadPrivateFile(key, out, sizeof out), PrivateRead::Read);
    EXPECT_EQ(std::memcmp(out, bytes, sizeof bytes), 0);
    // The size must match exactly: for the 4 bytes stored, a buffer of 5 and one of 3 both give
    // Unusable, which is kept apart from Missing.
    uint8_t longer[5] = {};
    EXPECT_EQ(ReadPrivateFile(key, longer, sizeof longer), PrivateRead::Unusable);
    uint8_t shorter[3] = {};
    EXPECT_EQ(ReadPrivateFile(key, shorter, sizeof shorter), PrivateRead::Unusable);
}

// A process that dies in the middle of writing (here the file-size limit
// kills it after 16 of 32 bytes) leaves no file at all, never a part of one.
TEST_F(PrivateFiles, AWriterKilledHalfwayLeavesNoFile) {
    const std::string key = m_root + "/key";
    uint8_t bytes[32];
    for (size_t i = 0; i < sizeof bytes; ++i) {
        bytes[i] = static_cast<uint8_t>(i + 1);
    }
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // An ignored signal stays ignored across fork, and the write would then fail with an error
        // instead of killing the child.
        signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{16, 16};
        setrlimit(RLIMIT_FSIZE, &limit);
        CreatePrivateFile(key, bytes, sizeof bytes);
        // Reached only if the limit did not kill the child; the parent then sees a normal exit and
        // WIFSIGNALED fails. _exit also keeps the child from running the test program's own exit
        // handlers.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    EXPECT_FALSE(std::filesystem::exists(key));

    // The next start makes the file whole.
    uint8_t out[32] = {};
    // Succeeds under the same name, so nothing the killed writer may have left behind stands in
    // the way.
    ASSERT_TRUE(CreatePrivateFile(key, bytes, sizeof bytes));
    EXPECT_EQ(ReadPrivateFile(key, out, sizeof out), PrivateRead::Read);
    EXPECT_EQ(std::memcmp(out, bytes, sizeof bytes), 0);
    EXPECT_EQ(ModeOf(key), 0600u);
}

TEST_F(PrivateFiles, MovedAsideUnderTheFirstFreeNameNeverOverAnother) {
    const std::string key = m_root + "/key";
    const uint8_t first[3] = {'o', 'n', 'e'};
    const uint8_t second[3] = {'t', 'w', 'o'};
    std::string aside;
    EXPECT_FALSE(MoveAside(key, ".damaged", aside));  // nothing there
    ASSERT_TRUE(CreatePrivateFile(key, first, sizeof first));
    ASSERT_TRUE(MoveAside(key, ".damaged", aside));
    EXPECT_EQ(aside, key + ".damaged");
    ASSERT_TRUE(CreatePrivateFile(key, second, sizeof second));
    // The name ending in ".damaged" is taken by the first file, so this one gets "-2" added.
    // Reading both back below shows that the first still holds "one" and was not replaced by
    // "two".
    ASSERT_TRUE(MoveAside(key, ".damaged", aside));
    EXPECT_EQ(aside, key + ".damaged-2");
    EXPECT_FALSE(std::filesystem::exists(key));
    uint8_t out[3] = {};
    EXPECT_EQ(ReadPrivateFile(key + ".damaged", out, sizeof out), PrivateRead::Read);
    EXPECT_EQ(std::memcmp(out, first, sizeof out), 0);
    EXPECT_EQ(ReadPrivateFile(key + ".damaged-2", out, sizeof out), PrivateRead::Read);
    EXPECT_EQ(std::memcmp(out, second, sizeof out), 0);
}
