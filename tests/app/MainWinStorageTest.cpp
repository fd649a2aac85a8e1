// What the main window does for the database file: changes the stores leave
// for a later commit are written within a second, and a file that cannot be
// opened is named to the user and left as it is.
#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/CAskDlg.h"
#include "imcore/storage/CAppDatabase.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "tests/support/FileRights.h"
#include "tests/support/FullFileSystem.h"

namespace {

namespace fs = std::filesystem;

// What stands at the path: a folder, or the file's bytes.
std::string WhatIsAt(const fs::path& path) {
    if (fs::is_directory(path)) {
        return "(a folder)";
    }
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The names of the database's files and the key's in the data folder.
std::set<std::string> DatabaseFiles(const fs::path& data) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(data)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("vqz", 0) == 0) {
            names.insert(name);
        }
    }
    return names;
}

// While the store keeps nothing beyond the run, what a server keeps for us
// is shown and not released: an offline batch and a letter carrying a
// request, handed over by the session after its sign-on.
void ExpectNothingReleased(FakeAppSession& session) {
    CContact* anna =
        session.AddContactToList(u"anna@example.ru", u"Анна", session.AddGroup(1, u"Друзья"));
    session.AcceptLogin();
    const uint64_t sent = 0x01DC'0000'0000'0000ULL;
    session.DeliverBatch(anna, {u"пока вы были не в сети"}, sent, 7);
    session.DeliverLetter(anna, u"письмо", sent, 31, 8);
    session.DeliverLetter(anna, u"добавьте меня", sent, 32, 9, true);
}

TEST_F(MainWinTest, ChangesLeftForALaterCommitAreWrittenWithinASecond) {
    Start();
    const fs::path file = m_home->Path() / "data" / "vqz.dbs";
    // The quick replies put in at the first start are such changes too.
    Tick(CMainWin::kPendingCommitTicks);
    EXPECT_EQ(RowsSeenFromOutside(file, "TbTemplates"), 6);

    ContactInfoRecord details;
    details.account_id = 1;
    details.uid = u"anna@example.ru";
    CHistoryStorage::GetInstance()->SaveContactInfo(details, 0);
    CHistoryStorage::GetInstance()->DeleteTemplate(u"Привет");
    Tick(CMainWin::kPendingCommitTicks - 1);
    EXPECT_EQ(RowsSeenFromOutside(file, "TbContactInfo"), 0);  // still one batch
    Tick();
    EXPECT_FALSE(CAppDatabase::Shared()->HasPendingChanges());
    EXPECT_EQ(RowsSeenFromOutside(file, "TbContactInfo"), 1);
    EXPECT_EQ(RowsSeenFromOutside(file, "TbTemplates"), 5);
}

// The commit timer runs only while changes are pending: an idle window
// is woken by nothing but the timers the screens ask for.
TEST_F(MainWinTest, TheCommitTimerRunsOnlyWhileAChangeIsPending) {
    CMainWin* win = Start();
    Tick(CMainWin::kPendingCommitTicks);
    ASSERT_FALSE(CAppDatabase::Shared()->HasPendingChanges());
    const uint32_t idleQuiet = win->GetWaiter().QuietTicks();
    EXPECT_GE(idleQuiet, static_cast<uint32_t>(CMainWin::kPendingCommitTicks));

    ContactInfoRecord details;
    details.account_id = 1;
    details.uid = u"anna@example.ru";
    // Written and committed at once: nothing is left for the timer.
    CHistoryStorage::GetInstance()->SaveContactInfo(details, 1);
    EXPECT_EQ(win->GetWaiter().QuietTicks(), idleQuiet);

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        details.nickname = round == 0 ? u"Анна" : u"Аня";
        CHistoryStorage::GetInstance()->SaveContactInfo(details, 0);
        // A second pending change joins the batch and does not put it off.
        Tick(CMainWin::kPendingCommitTicks / 2);
        CHistoryStorage::GetInstance()->DeleteTemplate(round == 0 ? u"Привет"
                                                                  : u"Давно не виделись.");
        EXPECT_EQ(win->GetWaiter().QuietTicks(),
                  static_cast<uint32_t>(CMainWin::kPendingCommitTicks / 2 - 1));
        Tick(CMainWin::kPendingCommitTicks / 2);
        EXPECT_FALSE(CAppDatabase::Shared()->HasPendingChanges());
        EXPECT_GE(win->GetWaiter().QuietTicks(),
                  static_cast<uint32_t>(CMainWin::kPendingCommitTicks));
    }
}

// A file the program cannot use is named in a box over the first-start
// screens; nothing is written to it then, nor when the program ends.
TEST_F(MainWinTest, ADatabaseThatCannotBeOpenedIsNamedAndLeftAsItIs) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& file);
    };
    const Case cases[] = {
        {"not a database",
         [](const fs::path& file) {
             std::ofstream(file, std::ios::binary) << std::string(8192, '\x13');
         }},
        {"a folder in its place", [](const fs::path& file) { fs::create_directory(file); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = m_home->Path() / "data" / "vqz.dbs";
        fs::remove_all(file);
        c.spoil(file);
        const std::string before = WhatIsAt(file);

        CMainWin* win = Start();
        CAskDlg* box = Find<CAskDlg>();
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(win->GetChildren().back(), box);
        EXPECT_NE(win->GetAccountManager(), nullptr);
        const std::u16string question = box->m_question.ToStdString();
        EXPECT_EQ(question.rfind(u"Не удалось открыть учетные записи\nи историю, файл оставлен как "
                                 u"есть:\n",
                                 0),
                  0u);
        // A long path is wrapped to the box's width with line breaks.
        std::u16string unwrapped;
        for (char16_t ch : question) {
            if (ch != u'\n' && ch != u'\r') {
                unwrapped += ch;
            }
        }
        const std::string native = file.string();
        EXPECT_NE(unwrapped.find(std::u16string(native.begin(), native.end())),
                  std::u16string::npos);
        EXPECT_EQ(box->m_note.ToStdString(), u"Изменения не будут сохранены.");
        TapOn(Find<CButton>({}, box));
        EXPECT_EQ(Find<CAskDlg>(), nullptr);

        m_win.reset();
        CAccounts::ReleaseInstance();
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        EXPECT_EQ(WhatIsAt(file), before);
        EXPECT_FALSE(fs::exists(m_home->Path() / "data" / "vqz.key"));
    }
}

TEST_F(MainWinTest, AFileThatOpensShowsNoSuchBox) {
    Start();
    EXPECT_EQ(Find<CAskDlg>(), nullptr);
}

// A sound file that may not be written is shown as it stands, its accounts
// signing in, with one box that names it and says that changes will not be
// kept; nothing in its folder changes, not even when the run changed things.
TEST_F(MainWinTest, AReadOnlyDatabaseIsShownWithOneNoticeAndLeftAsItIs) {
    struct Case {
        const char* name;
        bool folder;
    };
    for (const Case& c : {Case{"read-only file", false}, Case{"read-only folder", true}}) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        const fs::path data = m_home->Path() / "data";
        StoreAccount(u"me@example.ru", true, true);
        CHistoryStorage::ReleaseInstance();
        CSettingStorage::ReleaseInstance();
        const fs::path locked = c.folder ? data : data / "vqz.dbs";
        const std::string before = WhatIsAt(data / "vqz.dbs");
        const std::set<std::string> files = DatabaseFiles(data);
        fs::permissions(locked, c.folder ? fs::perms::owner_read | fs::perms::owner_exec
                                         : fs::perms::owner_read);
        {
            testsupport::PlainUserFileRights plainUser;
            if (!plainUser.Holds()) {
                fs::permissions(locked, fs::perms::owner_all);
                GTEST_SKIP() << "the rights of root cannot be given up here";
            }
            CMainWin* win = Start();
            ASSERT_EQ(FakeAppSession::Made().size(), 1u);
            EXPECT_EQ(Session()->GetLogin(), u"me@example.ru");
            EXPECT_EQ(Session()->GetPassword(), u"secret");
            EXPECT_EQ(win->GetAccountManager(), nullptr);
            EXPECT_EQ(Count<CAskDlg>(), 1);
            CAskDlg* box = Find<CAskDlg>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(win->GetChildren().back(), box);
            const std::u16string question = box->m_question.ToStdString();
            EXPECT_EQ(question.rfind(CMainWin::kReadOnlyText, 0), 0u);
            EXPECT_NE(question.find(u"vqz.dbs"), std::u16string::npos);
            EXPECT_EQ(box->m_note.ToStdString(), u"Изменения не будут сохранены.");
            TapOn(Find<CButton>({}, box));
            EXPECT_EQ(Find<CAskDlg>(), nullptr);
            ExpectNothingReleased(*Session());
            Deliver();
            EXPECT_TRUE(Session()->stored.empty()) << "released from a copy in memory";

            StoreAccount(u"other@example.ru", false, true);
            SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
            settings.fSoundOn = !settings.fSoundOn;
            EXPECT_TRUE(CSettingStorage::GetInstance()->SaveSettings(settings));
            m_win.reset();
            CAccounts::ReleaseInstance();
            CHistoryStorage::ReleaseInstance();
            CSettingStorage::ReleaseInstance();
        }
        fs::permissions(locked, fs::perms::owner_all);
        EXPECT_EQ(WhatIsAt(data / "vqz.dbs"), before);
        EXPECT_EQ(DatabaseFiles(data), files);
    }
}

// The program's folder on a file system with no room left: the start reads
// the file as it stands, its account signing in, and its one box says that
// the disk is full, not that the file is read-only.
TEST_F(MainWinTest, AStartOnAFullDiskSaysTheDiskIsFull) {
    if (!testsupport::CanMountFileSystems()) {
        GTEST_SKIP() << "no file system can be mounted here";
    }
    testsupport::RunWithOwnMounts([&] {
        const fs::path home = m_home->Path();
        const fs::path data = home / "data";
        const fs::path graphics = fs::read_symlink(data / "graphics");
        const fs::path sounds = fs::read_symlink(data / "sounds");
        {
            testsupport::FullFileSystem disk(data.string(), 512 * 1024);
            ASSERT_TRUE(disk.Mounted());
            fs::create_directory_symlink(graphics, data / "graphics");
            fs::create_directory_symlink(sounds, data / "sounds");
            StoreAccount(u"me@example.ru", true, true);
            CHistoryStorage::ReleaseInstance();
            CSettingStorage::ReleaseInstance();
            ASSERT_TRUE(disk.Fill());

            CMainWin* win = Start();
            ASSERT_EQ(FakeAppSession::Made().size(), 1u);
            EXPECT_EQ(Session()->connects, 1);
            EXPECT_EQ(Count<CAskDlg>(), 1);
            CAskDlg* box = Find<CAskDlg>();
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(win->GetChildren().back(), box);
            const std::u16string question = box->m_question.ToStdString();
            EXPECT_EQ(question.rfind(u"На диске нет места для файла:\n", 0), 0u);
            EXPECT_NE(question.find(u"vqz.dbs\nИзменения не будут сохранены."),
                      std::u16string::npos);
            EXPECT_EQ(box->m_note.ToStdString(), u"Проверьте место на диске.");
            ExpectNothingReleased(*Session());
            Deliver();
            EXPECT_TRUE(Session()->stored.empty()) << "released from a copy in memory";
            TearDown();
        }
        // The child ends without the fixture's own tear-down, which could
        // not remove the folder while the file system stood on it.
        fs::remove_all(home);
    });
}

// The two boxes as they look over what the window shows then: the first
// start's screens when nothing could be read, the tabs with the accounts
// read from a read-only file. A fixed path, so that the picture is the same
// in every folder.
class NothingKeptPictures : public MainWinTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(NothingKeptPictures, TheFileNotOpenedAndTheFileReadOnly) {
    OnScreen(GetParam(), [&] {
        const std::string file = "/home/user/velotak/data/vqz.dbs";
        CMainWin* win = Start();
        CMainWin::ShowNothingKept(win, file, CMainWin::NotKept::NotOpened);
        Tick(10);
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("not_opened_") + GetParam().name));

        TearDown();
        SetUp();
        StoreAccount(u"me@example.ru", false, true);
        win = Start();
        CMainWin::ShowNothingKept(win, file, CMainWin::NotKept::ReadOnly);
        Tick(10);
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("read_only_") + GetParam().name));
    });
}

TEST_P(NothingKeptPictures, TheDiskFull) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", false, true);
        CMainWin* win = Start();
        CMainWin::ShowNothingKept(win, "/home/user/velotak/data/vqz.dbs",
                                  CMainWin::NotKept::DiskFull);
        Tick(10);
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("disk_full_") + GetParam().name));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, NothingKeptPictures, kBothScreenSizes, ScreenSizeName);

}  // namespace
