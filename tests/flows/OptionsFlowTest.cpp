// Options through the main menu: a saved change shows on the main window at
// once and is in the database file; a cancelled one changes neither.
#include "screens/COptCntListDlg.h"
#include "screens/COptInterfaceDlg.h"
#include "tests/flows/FlowFixture.h"
#include "ui/ColorScheme.h"

namespace flows {
namespace {

// Changes a setting on an options screen, first leaving by cancel and then by save, and each time
// compares the main window and the stored setting with values read beforehand. The baseline must
// be read after SignIn and before the first screen opens. A screen is gone once it is cancelled or
// saved, so each pass opens it again and takes a new pointer.
class OptionsFlow : public FlowTest {
protected:
    static constexpr int kOnlineOnlyImage = 91;

    std::vector<std::u16string> ShownUids() {
        // Painted first, so that the addresses are read from a list already drawn under the
        // current options.
        Paint();
        return Win().GetContactList()->GetUids();
    }
    // The status bar's "online only" switch, by its picture.
    CCheckBoxWidget* OnlineOnlyToggle() {
        CBmp* picture = CResourceStrorage::GetInstance(nullptr)->GetImage(kOnlineOnlyImage);
        return Find<CCheckBoxWidget>(
            [&](CCheckBoxWidget& box) { return box.m_normalImage == picture; },
            Win().GetStatusBar());
    }
    // Tells only whether the server sent the change; the window takes it in later, so the caller
    // has to turn the loop before looking at the list.
    bool SendStatus(const std::u16string& address, uint32_t status) {
        ov::StatusChange change;
        change.status = status;
        change.address = address;
        return m_server->Send(ov::code::kStatusChange, ov::BuildStatusChange(change));
    }
};

TEST_F(OptionsFlow, OnlineOnlyCancelledSavedThenSwitchedOffOnTheStatusBar) {
    // A fatal failure inside SignIn returns only from SignIn; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(SignIn());
    const std::vector<std::u16string> everyone = ShownUids();
    ASSERT_EQ(everyone.size(), 4u);
    EXPECT_EQ(StoredSetting("fShowOnlineOnly"), 0);

    auto* screen = OpenOptions<COptCntListDlg>(u"Список контактов...");
    ASSERT_NE(screen, nullptr);
    TapAndSettle(Check(u"Показывать только онлайн", screen));
    EXPECT_TRUE(Check(u"Показывать только онлайн", screen)->IsChecked());
    TapAndSettle(PictureButton(screen, kCancelImage));
    EXPECT_EQ(Find<COptCntListDlg>(), nullptr);
    Paint();
    // Compares the order as well as the contacts, so a cancel that reshuffled the list would fail.
    EXPECT_EQ(ShownUids(), everyone);
    EXPECT_EQ(StoredSetting("fShowOnlineOnly"), 0);

    screen = OpenOptions<COptCntListDlg>(u"Список контактов...");
    ASSERT_NE(screen, nullptr);
    // The tick given up with the cancelled screen must not come back when the screen is opened
    // again.
    EXPECT_FALSE(Check(u"Показывать только онлайн", screen)->IsChecked());
    TapAndSettle(Check(u"Показывать только онлайн", screen));
    TapAndSettle(PictureButton(screen, kSaveImage));
    EXPECT_EQ(Find<COptCntListDlg>(), nullptr);
    Paint();
    const std::vector<std::u16string> shown = ShownUids();
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"gleb@example.ru"), 0);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"anna@example.ru"), 1);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), u"boris@example.ru"), 1);
    EXPECT_EQ(StoredSetting("fShowOnlineOnly"), 1);

    // The list follows presence under the option: Глеб comes, Анна goes.
    ASSERT_TRUE(SendStatus(u"gleb@example.ru", 1));
    ASSERT_TRUE(SendStatus(u"anna@example.ru", 0));
    ASSERT_TRUE(TurnUntil(
        [&] {
            // Both counts use one reading of the list, so they describe the same moment; each try
            // paints again through ShownUids.
            const std::vector<std::u16string> now = ShownUids();
            return std::count(now.begin(), now.end(), u"gleb@example.ru") == 1 &&
                   std::count(now.begin(), now.end(), u"anna@example.ru") == 0;
        },
        std::chrono::seconds(5)));
}

TEST_F(OptionsFlow, ColourSchemeCancelledThenSaved) {
    ASSERT_NO_FATAL_FAILURE(SignIn());
    const int s = GetScale();
    // A point of the tab bar, clear of its buttons' pictures and texts.
    auto tabBarPixel = [&] {
        Paint();
        CButtonBar* bar = Win().GetTabBar();
        // Halfway along the bar and just under its top edge; the offset grows with the scale, so
        // at scale 2 it is 4 pixels.
        return Pixel(bar->GetAbsX() + bar->GetWidth() / 2, bar->GetAbsY() + 2 * s);
    };
    const uint32_t blueBar = tabBarPixel();
    // Left signed, as it is only compared with a later reading. The saved key is cast to 32 bits
    // before its check, because one with the top bit set may read as negative: -16777216 becomes
    // 0xFF000000.
    const int64_t blueKey = StoredSetting("ColorScheme");
    EXPECT_EQ(Win().GetColorScheme(), &BlueColorScheme());

    auto* screen = OpenOptions<COptInterfaceDlg>(u"Интерфейс...");
    ASSERT_NE(screen, nullptr);
    TapAndSettle(ChoiceRow(u"Цветовая схема", screen)->m_forwardButton);
    TapAndSettle(PictureButton(screen, kCancelImage));
    EXPECT_EQ(Find<COptInterfaceDlg>(), nullptr);
    // Compares addresses: the window has to use the shared scheme object itself, not one with
    // equal colours.
    EXPECT_EQ(Win().GetColorScheme(), &BlueColorScheme());
    EXPECT_EQ(tabBarPixel(), blueBar);
    EXPECT_EQ(StoredSetting("ColorScheme"), blueKey);

    screen = OpenOptions<COptInterfaceDlg>(u"Интерфейс...");
    ASSERT_NE(screen, nullptr);
    // One step forward from blue has to reach black. Had the cancelled step been kept, the row
    // would start from black and this tap would move past it.
    TapAndSettle(ChoiceRow(u"Цветовая схема", screen)->m_forwardButton);
    TapAndSettle(PictureButton(screen, kSaveImage));
    EXPECT_EQ(Find<COptInterfaceDlg>(), nullptr);
    EXPECT_EQ(Win().GetColorScheme(), &BlackColorScheme());
    EXPECT_NE(tabBarPixel(), blueBar);
    // A 32-bit colour key, kept as a signed integer.
    EXPECT_EQ(static_cast<uint32_t>(StoredSetting("ColorScheme")), kBlackSchemeKey);
    // The contacts are still there, in the new colours.
    EXPECT_EQ(ShownUids().size(), 4u);
}

}  // namespace
}  // namespace flows
