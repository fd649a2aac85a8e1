// Option screens whose settings cannot be stored: Save on a full disk keeps
// the screen open with its values and says so under the screen's title, and
// the same Save stores them once there is room. And the connection screen
// when the stored proxy password cannot be read any more.
#include <fstream>
#include <string>

#include "app/CAskDlg.h"
#include "imcore/storage/CAppDatabase.h"
#include "platform/Files.h"
#include "platform/PrivateFiles.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "tests/screens/OptionScreens.h"
#include "tests/support/FullDisk.h"
#include "ui/CRtfEdit.h"
#include "ui/CWidgetRef.h"

namespace {

class OptionsOnAFullDisk : public OptionScreenTest {
public:
    explicit OptionsOnAFullDisk(int scale = 1) : OptionScreenTest(scale) {}
    // The file is closed before the disk goes.
    ~OptionsOnAFullDisk() override { ReleaseStores(); }
    void TestBody() override {}

protected:
    // Ticks or unticks the screen's first check box, or else moves its first
    // choice row on.
    void ChangeSomething(CWidget* screen) {
        if (auto* box = ui.Find<CCheckBoxWidget>({}, screen)) {
            TapCentre(box);
            return;
        }
        CTabSelectBox* row = ui.Find<CTabSelectBox>({}, screen);
        ASSERT_NE(row, nullptr);
        TapForward(row);
    }

    testsupport::FullDisk m_disk;
};

struct ScreenCase {
    OptScreen screen;
    const char16_t* title;
};

TEST_F(OptionsOnAFullDisk, ASaveNotStoredKeepsTheScreenAndSaysSoAndWorksAgainWithRoom) {
    const ScreenCase cases[] = {
        {OptScreen::General, u"Общие"},       {OptScreen::Connection, u"Подключение"},
        {OptScreen::Interface, u"Интерфейс"}, {OptScreen::CntList, u"Список контактов"},
        {OptScreen::Groups, u"Группы"},       {OptScreen::Notify, u"Уведомления"},
        {OptScreen::Volume, u"Громкость"},    {OptScreen::Popup, u"Всплывающие окна"},
    };
    for (const ScreenCase& c : cases) {
        SCOPED_TRACE(std::string(c.title, c.title + std::char_traits<char16_t>::length(c.title)));
        const SettingsRecord before = Stored();
        CWidgetRef<CWidget> screen(OpenScreen(c.screen));
        ui.Tick(10);
        ChangeSomething(screen.Get());
        m_window->m_selected.clear();

        m_disk.SetFull(true);
        Save(screen.Get());
        ASSERT_NE(screen.Get(), nullptr);
        EXPECT_EQ(Stored(), before);
        auto* box = ui.Find<CAskDlg>({}, screen.Get());
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(box->GetParent(), screen.Get());
        EXPECT_EQ(box->m_title.ToStdString(), c.title);
        EXPECT_EQ(box->m_question.ToStdString(), u"Не удалось сохранить\nнастройки");
        EXPECT_EQ(box->m_note.ToStdString(), u"Проверьте место на диске.");
        if (c.screen == OptScreen::Interface) {
            // The scheme chosen went on at once and back when it was not stored.
            EXPECT_EQ(m_window->m_selected,
                      (std::vector<uint32_t>{kBlackSchemeKey, kBlueSchemeKey}));
            EXPECT_EQ(ui.Root().GetColorScheme(), &BlueColorScheme());
        }
        Press(u"Да", box);
        EXPECT_EQ(ui.Find<CAskDlg>(), nullptr);
        ASSERT_NE(screen.Get(), nullptr);

        m_disk.SetFull(false);
        Save(screen.Get());
        EXPECT_EQ(screen.Get(), nullptr);
        EXPECT_EQ(ui.Find<CAskDlg>(), nullptr);
        const SettingsRecord after = StoredInFile();
        EXPECT_NE(after, before);
        if (c.screen == OptScreen::Interface) {
            EXPECT_EQ(after.ColorScheme, kBlackSchemeKey);
            EXPECT_EQ(ui.Root().GetColorScheme(), &BlackColorScheme());
            ui.Root().UseColorScheme(&BlueColorScheme());
            SettingsRecord blue = Stored();
            blue.ColorScheme = kBlueSchemeKey;
            Store(blue);
        }
        m_window->CloseScreens();
        ui.Turn();
    }
}

// The box over the general screen on the main window, at both sizes.
class OptionsOnAFullDiskPictures : public MainWinTest,
                                   public ::testing::WithParamInterface<ScreenSize> {
protected:
    void SetUp() override {
        m_disk = std::make_unique<testsupport::FullDisk>();
        MainWinTest::SetUp();
    }
    void TearDown() override {
        MainWinTest::TearDown();
        m_disk.reset();
    }
    std::unique_ptr<testsupport::FullDisk> m_disk;
};

TEST_P(OptionsOnAFullDiskPictures, TheBoxOverTheScreenThatAsked) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", false, true);
        CMainWin* win = Start();
        auto* screen = new COptGeneralDlg;
        win->AddChild(screen);
        Tick(10);
        Paint();
        TapOn(Find<CCheckBoxWidget>({}, screen));
        const int s = GetScale();
        CButton* save = Find<CButton>(
            [&](CButton& b) { return b.GetX() == 10 * s && b.GetWidth() == 100 * s; }, screen);
        m_disk->SetFull(true);
        TapOn(save);
        Tick(20);
        m_disk->SetFull(false);
        ASSERT_NE(Find<CAskDlg>({}, screen), nullptr);
        Paint();
        EXPECT_TRUE(testsupport::MatchesGolden(
            "screens", std::string("settings_not_saved_") + GetParam().name, View()));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, OptionsOnAFullDiskPictures, kBothScreenSizes, ScreenSizeName);

// The connection screen after the key that sealed the stored proxy password
// was lost: an empty password box with a line under it that says it must be
// typed again; typed and saved, the line is gone.
class RetypedProxyPassword : public OptionScreenTest {
public:
    explicit RetypedProxyPassword(int scale = 1) : OptionScreenTest(scale) {}
    void TestBody() override {}

    // A stored proxy password whose key is then spoiled.
    void StoreUnreadablePassword() {
        SettingsRecord settings = Stored();
        settings.ProxyUser = u"proxyuser";
        settings.ProxyPassword = u"proxy-pw";
        Store(settings);
        const std::string file = platform::ToNativePath(CAppDatabase::DefaultPath());
        ReleaseStores();
        std::ofstream(platform::NativeFolderOf(file) + "/vqz.key", std::ios::trunc) << "key";
    }
    CRtfEdit* PasswordBox(CWidget* screen) {
        CRtfEdit* last = nullptr;
        ui.Find<CRtfEdit>(
            [&](CRtfEdit& box) {
                last = &box;
                return false;
            },
            screen);
        return last;
    }
    CWidget* Note(CWidget* screen) {
        return ui.FindByText(COptGeneralConnectionDlg::kRetypePassword, screen);
    }
    ::testing::AssertionResult Picture(const std::string& name) {
        StoreUnreadablePassword();
        OpenScreen(OptScreen::Connection);
        ui.Tick(10);
        ui.Paint();
        return ui.MatchesGolden("screens", name);
    }
};

TEST_F(RetypedProxyPassword, TheBoxIsEmptyWithALineThatSaysToTypeItAgain) {
    CWidget* screen = OpenScreen(OptScreen::Connection);
    EXPECT_EQ(Note(screen), nullptr);
    m_window->CloseScreens();
    ui.Turn();

    StoreUnreadablePassword();
    ASSERT_TRUE(Stored().fProxyPasswordUnreadable);
    screen = OpenScreen(OptScreen::Connection);
    ui.Tick(10);
    CWidget* note = Note(screen);
    ASSERT_NE(note, nullptr);
    CRtfEdit* password = PasswordBox(screen);
    ASSERT_NE(password, nullptr);
    EXPECT_EQ(password->GetText().ToStdString(), u"");
    // Under the password box, inside the screen.
    EXPECT_GE(note->GetAbsY(), password->GetAbsY() + password->GetHeight());
    EXPECT_LE(note->GetAbsX() + note->GetWidth(), screen->GetAbsX() + screen->GetWidth());

    TapCentre(password);
    ui.Type(u"typed-again");
    Save(screen);
    const SettingsRecord stored = StoredInFile();
    EXPECT_EQ(stored.ProxyPassword, u"typed-again");
    EXPECT_FALSE(stored.fProxyPasswordUnreadable);
    screen = OpenScreen(OptScreen::Connection);
    EXPECT_EQ(Note(screen), nullptr);
}

TEST(RetypedProxyPasswordPictures, TheConnectionScreenWithTheLine) {
    for (int scale : {1, 2}) {
        SCOPED_TRACE(scale);
        RetypedProxyPassword test(scale);
        EXPECT_TRUE(test.Picture("connection_retype_" + std::to_string(240 * scale) + "x" +
                                 std::to_string(320 * scale)));
    }
}

}  // namespace
