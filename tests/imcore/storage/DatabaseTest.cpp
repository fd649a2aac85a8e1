/*
 * Checks what the one database shared by the history and settings stores does with its file:
 * created at a first start, refused when damaged, read into memory when read-only. The usual path
 * is that GetInstance() opens the file, Restart() closes it, and Raw, ReadBytes or a second
 * GetInstance() then shows what really reached the disk. Other tests cover how texts and NULLs are
 * read, when the change listener is called, and what releasing the page cache leaves in place. A
 * folder or file must be altered only while the stores are closed, or the result mixes two states.
 */
#include <sys/stat.h>

#include <functional>
#include <map>

#include "StorageFixture.h"
#include "tests/support/FileRights.h"

namespace {

using DatabaseTest = StorageFixture;

// The mask drops the file type, so a regular file's 0100600 compares equal to 0600. If stat fails,
// the test is marked failed and the zeroed struct gives 0.
mode_t ModeOf(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(stat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

TEST_F(DatabaseTest, FirstStartCreatesOwnerOnlyFileWithEmptyTablesAndIndexes) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    CAppDatabase* db = CAppDatabase::Shared();
    ASSERT_NE(db, nullptr);
    EXPECT_TRUE(db->IsPersistent());
    EXPECT_EQ(db->GetPath(), CAppDatabase::DefaultPath());
    EXPECT_TRUE(history->GetLogins().empty());
    EXPECT_TRUE(history->GetAllContactInfo().empty());
    // No messages is an empty vector, which may be dereferenced at once; no contact details is a
    // null pointer, which must be tested first.
    EXPECT_TRUE(history->GetMessages(1, u"a@b")->empty());
    EXPECT_EQ(history->GetContactInfo(1, u"a@b"), nullptr);

    EXPECT_EQ(ModeOf(DataFolder()), 0700u);
    EXPECT_EQ(ModeOf(DbFile()), 0600u);
    EXPECT_EQ(ModeOf(DataFolder() + "/vqz.key"), 0600u);
    // The write-ahead log holds copies of whole database pages, so it needs the same rights as the
    // database itself.
    EXPECT_EQ(ModeOf(DbFile() + "-wal"), 0600u);

    // Raw sees only what has been committed, so anything still open is committed before the schema
    // is listed.
    history->Commit();
    // sqlite_sequence is SQLite's own: the highest TbWaiting and
    // TbAuthRequests ids given.
    EXPECT_EQ(Raw("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::string>{"TbAccountIds", "TbAuthRequests", "TbContactInfo",
                                        "TbHistoryMsg", "TbLogin", "TbOfflineKeys", "TbSettings",
                                        "TbTemplates", "TbWaiting", "sqlite_sequence"}));
    // SQLite lists the indexes it makes for UNIQUE constraints here too, so the exact list also
    // fails when a table gains such a constraint.
    EXPECT_EQ(Raw("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<std::string>{"TbAuthRequests_uid", "TbContactInfo_account_id",
                                        "TbContactInfo_uid", "TbHistoryMsg_from_account",
                                        "TbHistoryMsg_peer_account", "TbHistoryMsg_time",
                                        "TbHistoryMsg_to_account", "TbLogin_id",
                                        "TbOfflineKeys_server_id", "TbOfflineKeys_time"}));
    EXPECT_TRUE(db->CheckIntegrity());
}

// Each case leaves a file that must not be used, and must not be changed.
struct DamageCase {
    const char* name;
    // Runs on an empty place, after the data folder is removed and before a store opens, and has
    // to leave a database file behind, as its bytes are read next.
    std::function<void(DatabaseTest&)> damage;
};

// Damages a real database inside, leaving its first page, with the SQLite header, intact. Twenty
// texts of 1000 UTF-16 units take 40,000 bytes, well past the 20,480 demanded below, so the third
// page exists.
void SmashPageThree(DatabaseTest& test) {
    {
        CHistoryStorage* history = CHistoryStorage::GetInstance();
        for (int i = 0; i < 20; ++i) {
            HistoryMsgRecord message;
            message.message_from = u"someone@example.org";
            message.message = std::u16string(1000, u'x');
            history->AddMessage(message);
        }
    }
    // Closing the store brings the log's pages into the main file; read earlier, the file could
    // lack them.
    DatabaseTest::Restart();
    std::vector<char> bytes = DatabaseTest::ReadBytes(test.DbFile());
    ASSERT_GT(bytes.size(), 5u * 4096);
    // With 4096-byte pages the third one is bytes 8192 to 12287; the end of the range is not
    // written.
    std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\x5A');
    DatabaseTest::WriteBytes(test.DbFile(), bytes);
}

TEST_F(DatabaseTest, DamagedFileIsLeftUntouchedAndTheProgramRunsWithoutIt) {
    const DamageCase cases[] = {
        {"not a database",
         [](DatabaseTest& t) {
             // The store would make this folder itself, but it has not run yet in this case.
             std::filesystem::create_directories(t.DataFolder());
             DatabaseTest::WriteBytes(t.DbFile(), std::vector<char>(8192, '\x13'));
         }},
        {"damaged page", SmashPageThree},
        {"foreign table of the same name",
         [](DatabaseTest& t) {
             std::filesystem::create_directories(t.DataFolder());
             // The file is sound SQLite, so only a look at the table's columns can tell that it is
             // not the program's own.
             t.Raw("CREATE TABLE TbLogin(something_else TEXT)");
         }},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(DataFolder());
        c.damage(*this);
        const std::vector<char> before = ReadBytes(DbFile());

        CHistoryStorage* history = CHistoryStorage::GetInstance();
        ISettingStorage* settings = CSettingStorage::GetInstance();
        // Both flags are false: unlike the read-only files tested further down, nothing of this
        // file is taken into memory, and the settings are plain defaults.
        EXPECT_FALSE(CAppDatabase::Shared()->IsPersistent());
        EXPECT_FALSE(CAppDatabase::Shared()->IsReadOnlyCopy());
        EXPECT_EQ(settings->GetSettings(), SettingsRecord());
        HistoryMsgRecord message;
        message.message_from = u"a@b";
        message.account = 1;
        history->AddMessage(message);
        EXPECT_EQ(history->GetMessages(1, u"a@b")->size(), 1u);  // works for this run
        // Closing comes before the comparison, so that a write made only on closing would be
        // caught as well.
        Restart();

        EXPECT_EQ(ReadBytes(DbFile()), before);
    }
}

// The names in the data folder and the bytes of each file.
std::map<std::string, std::vector<char>> FolderContents(const std::string& folder) {
    // Keyed by name, so two snapshots compare equal whatever order the directory is listed in, and
    // a file added, removed or altered makes them differ.
    std::map<std::string, std::vector<char>> contents;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        contents[entry.path().filename().string()] = StorageFixture::ReadBytes(entry.path());
    }
    return contents;
}

struct ReadOnlyCase {
    const char* name;
    // The message written last is left in the log beside the file, as a
    // program killed before its next checkpoint leaves it.
    bool logLeft;
    // What is made read-only, by its owner's rights.
    bool folder;
};

// A sound file that may not be written (itself, or its folder) is read as it
// stands into memory: everything it holds is there, passwords opened with the
// key beside it, and the run can change it all; the folder is left exactly as
// it was, nothing made, moved or written.
TEST_F(DatabaseTest, AReadOnlyFileIsReadIntoMemoryAndTheFolderLeftAsItWas) {
    const ReadOnlyCase cases[] = {
        {"read-only file", false, false},
        {"read-only folder", false, true},
        {"read-only file with a log left beside it", true, false},
    };
    for (const ReadOnlyCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(DataFolder());
        CHistoryStorage* history = CHistoryStorage::GetInstance();
        LoginRecord login;
        login.protocol = 0;
        login.login = u"me@example.ru";
        login.password = u"pw";
        login.fSavePassword = true;
        // AddLogin also fills in login.id, which the message below needs as its account.
        history->AddLogin(login);
        SettingsRecord stored;
        stored.fSoundOn = false;
        stored.ProxyPassword = u"proxy-pw";
        ASSERT_TRUE(CSettingStorage::GetInstance()->SaveSettings(stored));
        HistoryMsgRecord message;
        message.account = login.id;
        message.message_from = u"friend@example.ru";
        message.message = u"first";
        history->AddMessage(message);
        std::string left;
        if (c.logLeft) {
            message.message = u"in the log";
            history->AddMessage(message);
            left = home_ + "/left";
            // Copied while the store is still open, because a clean close would move the log into
            // the database and remove it. The copy is put in place of the folder after Restart().
            std::filesystem::copy(DataFolder(), left);
        }
        Restart();
        if (c.logLeft) {
            std::filesystem::remove_all(DataFolder());
            std::filesystem::rename(left, DataFolder());
            // Without this the case could pass with no log there at all.
            ASSERT_TRUE(std::filesystem::exists(DbFile() + "-wal"));
        }
        const std::string locked = c.folder ? DataFolder() : DbFile();
        const auto before = FolderContents(DataFolder());
        // The rights are replaced, not added to. A folder keeps its execute bit, since without it
        // the files inside could not be opened even for reading.
        std::filesystem::permissions(locked, c.folder ? std::filesystem::perms::owner_read |
                                                            std::filesystem::perms::owner_exec
                                                      : std::filesystem::perms::owner_read);
        {
            // Root passes over permission bits, so the checks mean something only while its rights
            // are given up. They are given up for this block alone.
            testsupport::PlainUserFileRights plainUser;
            if (!plainUser.Holds()) {
                // The rights are restored before skipping, or the locked folder could not be
                // emptied afterwards. The skip leaves the whole test, not just this case.
                std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
                GTEST_SKIP() << "the rights of root cannot be given up here";
            }
            history = CHistoryStorage::GetInstance();
            CAppDatabase* db = CAppDatabase::Shared();
            EXPECT_FALSE(db->IsPersistent());
            EXPECT_TRUE(db->IsReadOnlyCopy());
            EXPECT_FALSE(db->IsDiskFull());
            const std::vector<LoginRecord> logins = history->GetLogins();
            ASSERT_EQ(logins.size(), 1u);
            EXPECT_EQ(logins[0].login, u"me@example.ru");
            EXPECT_EQ(logins[0].password, u"pw");
            SettingsRecord read = CSettingStorage::GetInstance()->GetSettings();
            EXPECT_FALSE(read.fSoundOn);
            EXPECT_EQ(read.ProxyPassword, u"proxy-pw");
            std::vector<std::u16string> texts;
            const auto messages = history->GetMessages(login.id, u"friend@example.ru");
            for (const HistoryMsgRecord& shown : *messages) {
                texts.push_back(shown.message);
            }
            // The second text is in the log only, so it shows that the log was read together with
            // the database.
            EXPECT_EQ(texts, c.logLeft ? (std::vector<std::u16string>{u"first", u"in the log"})
                                       : std::vector<std::u16string>{u"first"});

            // Changes work for the run.
            message.message = u"this run";
            history->AddMessage(message);
            // In a read-only run, stored means kept in memory: the flag is true although the file
            // never gets the message.
            EXPECT_TRUE(history->LastChangeStored());
            EXPECT_EQ(history->GetMessages(login.id, u"friend@example.ru")->size(),
                      texts.size() + 1);
            read.fSoundOn = true;
            read.ProxyPassword = u"new-pw";
            EXPECT_TRUE(CSettingStorage::GetInstance()->SaveSettings(read));
            // The store closes while root's rights are still given up; closed later, it could
            // write to the folder without being refused.
            Restart();
        }
        std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
        auto after = FolderContents(DataFolder());
        if (c.logLeft) {
            // The log's index in shared memory, which every reader may
            // update; it holds nothing of the data.
            const std::string index = "vqz.dbs-shm";
            EXPECT_EQ(after.count(index), 1u);
            after.erase(index);
            // The snapshot is const, so the index is taken out of a copy; all other names and
            // bytes must still match.
            auto beforeData = before;
            beforeData.erase(index);
            EXPECT_EQ(after, beforeData);
        } else {
            EXPECT_EQ(after, before);
        }
    }
}

TEST_F(DatabaseTest, NullTextsOfARowReadAsEmpty) {
    // One run of both stores creates the tables, so that Raw can fill them while the stores are
    // closed.
    CHistoryStorage::GetInstance();
    CSettingStorage::GetInstance();
    Restart();
    Raw("INSERT INTO TbContactInfo(account_id, uid) VALUES(4, x'61006200')");  // "ab" in UTF-16LE
    Raw("INSERT INTO TbHistoryMsg(message_from, account) VALUES(x'61006200', 4)");
    Raw("INSERT INTO TbLogin(id, protocol) VALUES(9, 1)");
    Raw("UPDATE TbSettings SET ProxyAddress=NULL, ProxyUser=NULL, ProxyPassword=NULL");

    CHistoryStorage* history = CHistoryStorage::GetInstance();
    std::unique_ptr<ContactInfoRecord> info = history->GetContactInfo(4, u"ab");
    ASSERT_NE(info, nullptr);
    // Only the two inserted fields are set, so the comparison demands that every other column read
    // as the record's default.
    ContactInfoRecord expected;
    expected.account_id = 4;
    expected.uid = u"ab";
    EXPECT_EQ(*info, expected);

    auto messages = history->GetMessages(4, u"ab");
    ASSERT_EQ(messages->size(), 1u);
    EXPECT_TRUE(messages->front().message.empty());
    EXPECT_TRUE(messages->front().MessageRtf.empty());
    EXPECT_TRUE(messages->front().message_to.empty());

    std::vector<LoginRecord> logins = history->GetLogins();
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_TRUE(logins[0].login.empty());
    EXPECT_TRUE(logins[0].password.empty());
    EXPECT_TRUE(logins[0].LastStatus.empty());

    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    EXPECT_TRUE(settings.ProxyAddress.empty());
    EXPECT_TRUE(settings.ProxyPassword.empty());
}

// Each text is the sender's address as well as the body, so it is tested both as a value and as a
// search key. The empty one must find its own row only, not the five others.
TEST_F(DatabaseTest, TextsRoundTripUnitForUnitAndCompareExactly) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    const std::u16string odd[] = {
        u"Привет",
        std::u16string(u"a\0b", 3),                    // an embedded zero
        std::u16string{u'x', char16_t(0xD800), u'y'},  // a lone surrogate
        u"\U0001F600",
        u"x' OR 1=1 --",
        u"",
    };
    for (const std::u16string& text : odd) {
        HistoryMsgRecord message;
        message.message_from = text;
        message.message_to = u"me";
        message.message = text;
        message.sender = text;
        message.account = 2;
        history->AddMessage(message);
    }
    Restart();
    history = CHistoryStorage::GetInstance();
    for (const std::u16string& text : odd) {
        auto messages = history->GetMessages(2, text);
        ASSERT_EQ(messages->size(), 1u);
        EXPECT_EQ(messages->front().message, text);
        EXPECT_EQ(messages->front().sender, text);
    }
    // No case folding, and a quote in a uid is just a character.
    EXPECT_TRUE(history->GetMessages(2, u"привет")->empty());
    // One dash short of a stored address: a prefix is no match.
    EXPECT_TRUE(history->GetMessages(2, u"x' OR 1=1 -")->empty());
    EXPECT_EQ(Raw("SELECT count(*) FROM TbHistoryMsg"), std::vector<std::string>{"6"});
}

// Whoever commits on a timer is told of each change left for a later
// commit, and of nothing else.
TEST_F(DatabaseTest, EveryChangeLeftPendingIsToldAndNothingElse) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    // A first start leaves changes of its own pending; they are committed before the listener is
    // set so they are not counted.
    history->Commit();
    int told = 0;
    CAppDatabase::SetOnChangeLeftOpen([&told] { ++told; });
    // The listener holds a reference to told. Declared after it, this object is destroyed first
    // and removes the listener even when the test leaves early.
    struct Untell {
        ~Untell() { CAppDatabase::SetOnChangeLeftOpen(nullptr); }
    } untell;
    ContactInfoRecord details;
    details.account_id = 1;
    details.uid = u"anna@example.ru";

    history->SaveContactInfo(details, 1);  // committed at once
    history->GetContactInfo(1, u"anna@example.ru");
    history->GetMessages(1, u"anna@example.ru");
    EXPECT_EQ(told, 0);

    details.nickname = u"Анна";
    history->SaveContactInfo(details, 0);
    EXPECT_EQ(told, 1);
    EXPECT_TRUE(CAppDatabase::Shared()->HasPendingChanges());
    // A read meanwhile leaves the change pending but is no change itself.
    history->GetContactInfo(1, u"anna@example.ru");
    details.nickname = u"Аня";
    history->SaveContactInfo(details, 0);
    // Told per change, not per transaction: the second save counts although one was already
    // pending.
    EXPECT_EQ(told, 2);

    history->Commit();
    EXPECT_FALSE(CAppDatabase::Shared()->HasPendingChanges());
    CAppDatabase::SetOnChangeLeftOpen(nullptr);
    history->SaveContactInfo(details, 0);
    EXPECT_EQ(told, 2);
    history->Commit();
}

}  // namespace

namespace {

// SQLite reports the connection's page cache in the current value; the highest is not used for
// this counter but must have a place to go.
int CacheBytes(CAppDatabase* db) {
    int used = 0;
    int highest = 0;
    sqlite3_db_status(db->Handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
}

// The letter changes with i and comes round after 26 (0 is a, 25 is z, 26 is a), so neighbours
// differ and a swapped order shows.
HistoryMsgRecord LongMessage(int i) {
    HistoryMsgRecord message;
    message.account = 3;
    message.message_from = u"peer@example.org";
    message.message = std::u16string(1000, static_cast<char16_t>(u'a' + i % 26));
    return message;
}

}  // namespace

TEST_F(DatabaseTest, ReleasedCacheReadsTheSameAndKeepsPendingChanges) {
    CHistoryStorage* history = CHistoryStorage::GetInstance();
    CAppDatabase* db = CAppDatabase::Shared();
    for (int i = 0; i < 40; ++i) {
        history->AddMessage(LongMessage(i));
    }
    history->Commit();
    const std::unique_ptr<std::vector<HistoryMsgRecord>> before =
        history->GetMessages(3, u"peer@example.org");
    ASSERT_EQ(before->size(), 40u);
    // A change still pending lives in the cache's dirty pages: it must
    // survive the release and reach the file with the next commit.
    history->AddMessage(LongMessage(40));
    const int cached = CacheBytes(db);

    db->ReleaseCache();

    EXPECT_LT(CacheBytes(db), cached);
    const std::unique_ptr<std::vector<HistoryMsgRecord>> after =
        history->GetMessages(3, u"peer@example.org");
    ASSERT_EQ(after->size(), 41u);
    // Compares the 40 earlier messages in order; the newest is covered by the count of 41, here
    // and again after the restart.
    for (size_t i = 0; i < before->size(); ++i) {
        EXPECT_EQ((*after)[i].message, (*before)[i].message) << i;
    }
    history->Commit();
    EXPECT_TRUE(db->LastChangeStored());
    Restart();
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetMessages(3, u"peer@example.org")->size(), 41u);
}
