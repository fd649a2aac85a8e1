#include <sys/stat.h>

#include <functional>

#include "StorageFixture.h"

namespace {

using DatabaseTest = StorageFixture;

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
    EXPECT_TRUE(history->GetMessages(1, u"a@b")->empty());
    EXPECT_EQ(history->GetContactInfo(1, u"a@b"), nullptr);

    EXPECT_EQ(ModeOf(DataFolder()), 0700u);
    EXPECT_EQ(ModeOf(DbFile()), 0600u);
    EXPECT_EQ(ModeOf(DataFolder() + "/vqz.key"), 0600u);
    EXPECT_EQ(ModeOf(DbFile() + "-wal"), 0600u);

    history->Commit();
    EXPECT_EQ(Raw("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name"),
              (std::vector<std::string>{"TbAccountIds", "TbContactInfo", "TbHistoryMsg", "TbLogin",
                                        "TbSettings", "TbTemplates"}));
    EXPECT_EQ(Raw("SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<std::string>{"TbContactInfo_account_id", "TbContactInfo_uid",
                                        "TbHistoryMsg_message_from", "TbHistoryMsg_message_to",
                                        "TbHistoryMsg_peer", "TbLogin_id"}));
    EXPECT_TRUE(db->CheckIntegrity());
}

// Each case leaves a file that must not be used, and must not be changed.
struct DamageCase {
    const char* name;
    std::function<void(DatabaseTest&)> damage;
};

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
    DatabaseTest::Restart();
    std::vector<char> bytes = DatabaseTest::ReadBytes(test.DbFile());
    ASSERT_GT(bytes.size(), 5u * 4096);
    std::fill(bytes.begin() + 2 * 4096, bytes.begin() + 3 * 4096, '\x5A');
    DatabaseTest::WriteBytes(test.DbFile(), bytes);
}

TEST_F(DatabaseTest, DamagedFileIsLeftUntouchedAndTheProgramRunsWithoutIt) {
    const DamageCase cases[] = {
        {"not a database",
         [](DatabaseTest& t) {
             std::filesystem::create_directories(t.DataFolder());
             DatabaseTest::WriteBytes(t.DbFile(), std::vector<char>(8192, '\x13'));
         }},
        {"damaged page", SmashPageThree},
        {"foreign table of the same name",
         [](DatabaseTest& t) {
             std::filesystem::create_directories(t.DataFolder());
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
        EXPECT_FALSE(CAppDatabase::Shared()->IsPersistent());
        EXPECT_EQ(settings->GetSettings(), SettingsRecord());
        HistoryMsgRecord message;
        message.message_from = u"a@b";
        message.account = 1;
        history->AddMessage(message);
        EXPECT_EQ(history->GetMessages(1, u"a@b")->size(), 1u);  // works for this run
        Restart();

        EXPECT_EQ(ReadBytes(DbFile()), before);
    }
}

TEST_F(DatabaseTest, NullTextsOfARowReadAsEmpty) {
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
    EXPECT_TRUE(history->GetMessages(2, u"x' OR 1=1 -")->empty());
    EXPECT_EQ(Raw("SELECT count(*) FROM TbHistoryMsg"), std::vector<std::string>{"6"});
}

}  // namespace

namespace {

int CacheBytes(CAppDatabase* db) {
    int used = 0;
    int highest = 0;
    sqlite3_db_status(db->Handle(), SQLITE_DBSTATUS_CACHE_USED, &used, &highest, 0);
    return used;
}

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
    for (size_t i = 0; i < before->size(); ++i) {
        EXPECT_EQ((*after)[i].message, (*before)[i].message) << i;
    }
    history->Commit();
    EXPECT_TRUE(db->LastChangeStored());
    Restart();
    EXPECT_EQ(CHistoryStorage::GetInstance()->GetMessages(3, u"peer@example.org")->size(), 41u);
}
