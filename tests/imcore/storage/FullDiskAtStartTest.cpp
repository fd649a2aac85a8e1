// The program's folder on a file system with no room left at start: the file
// is read as it stands, as a read-only one is, and the cause is known to be
// the disk, for a file used before (in WAL mode) and at a first start alike.
#include "StorageFixture.h"
#include "tests/support/FullFileSystem.h"

namespace {

class FullDiskAtStart : public StorageFixture {};

TEST_F(FullDiskAtStart, TheFileIsReadAsItStandsAndTheDiskIsSaidToBeFull) {
    if (!testsupport::CanMountFileSystems()) {
        GTEST_SKIP() << "no file system can be mounted here";
    }
    testsupport::RunWithOwnMounts([&] {
        for (bool firstStart : {false, true}) {
            SCOPED_TRACE(firstStart ? "first start" : "a file used before");
            testsupport::FullFileSystem disk(DataFolder(), 512 * 1024);
            ASSERT_TRUE(disk.Mounted());
            if (!firstStart) {
                LoginRecord login;
                login.login = u"me@example.ru";
                login.password = u"pw";
                CHistoryStorage::GetInstance()->AddLogin(login);
                Restart();
            }
            ASSERT_TRUE(disk.Fill());

            CHistoryStorage* history = CHistoryStorage::GetInstance();
            const CAppDatabase* db = CAppDatabase::Shared();
            EXPECT_FALSE(db->IsPersistent());
            EXPECT_TRUE(db->IsReadOnlyCopy());
            EXPECT_TRUE(db->IsDiskFull());
            EXPECT_EQ(history->GetLogins().size(), firstStart ? 0u : 1u);
            Restart();
        }
        // The child ends without the fixture's own tear-down.
        TearDown();
    });
}

// The file opens on the full disk when its log and shared memory are
// there already (another reader held it open as the program last closed, or
// a kill left them): no change could be written, and that is said as a full
// disk, as when the file does not open at all.
TEST_F(FullDiskAtStart, AFileThatOpensWithNoRoomLeftIsTakenAsAFullDisk) {
    if (!testsupport::CanMountFileSystems()) {
        GTEST_SKIP() << "no file system can be mounted here";
    }
    testsupport::RunWithOwnMounts([&] {
        testsupport::FullFileSystem disk(DataFolder(), 512 * 1024);
        ASSERT_TRUE(disk.Mounted());
        LoginRecord login;
        login.login = u"me@example.ru";
        login.password = u"pw";
        CHistoryStorage::GetInstance()->AddLogin(login);
        // A reader holds the file: its log stays beside it as the store closes.
        sqlite3* reader = nullptr;
        ASSERT_EQ(sqlite3_open_v2(DbFile().c_str(), &reader, SQLITE_OPEN_READONLY, nullptr),
                  SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(reader, "SELECT count(*) FROM TbLogin", nullptr, nullptr, nullptr),
                  SQLITE_OK);
        Restart();
        ASSERT_TRUE(disk.Fill());

        CHistoryStorage* history = CHistoryStorage::GetInstance();
        const CAppDatabase* db = CAppDatabase::Shared();
        EXPECT_FALSE(db->IsPersistent());
        EXPECT_TRUE(db->IsDiskFull());
        EXPECT_EQ(history->GetLogins().size(), 1u);
        sqlite3_close(reader);
        Restart();
        // The child ends without the fixture's own tear-down.
        TearDown();
    });
}

}  // namespace
