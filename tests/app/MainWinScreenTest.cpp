// The main window's pictures (the splash and the two-tab screen, at both
// screen sizes), the landscape layout, the exit command and the vibration of
// its buttons.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/CVibrator.h"
#include "platform/LedDevice.h"
#include "platform/RecordingLedDevice.h"
#include "tests/app/MainWinFixture.h"
#include "tests/app/ScreenSizes.h"
#include "ui/ColorScheme.h"

namespace {

// Keeps what the splash put into the back buffer before the screens cover it.
class CSplashCopyWin : public CMainWin {
public:
    void ShowSplash(const SettingsRecord& settings) override {
        CMainWin::ShowSplash(settings);
        redrawAllAfterSplash = NeedsFullRedraw();
        const CMemDC& buffer = GetBackBuffer();
        stride = buffer.GetStride();
        height = buffer.GetHeight();
        pixels.assign(buffer.GetBuffer(), buffer.GetBuffer() + stride * height);
    }
    testsupport::SurfaceView View() const {
        return testsupport::SurfaceView{GetWidth(), height, 24, stride, pixels.data()};
    }
    std::vector<uint8_t> pixels;
    int stride = 0;
    int height = 0;
    bool redrawAllAfterSplash = true;
};

// One size per test, so that the copy OnScreen may start runs this size
// alone and measures its screen at it.
class MainWinPictures : public MainWinTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(MainWinPictures, TheSplashShowsThePictureAndTheVersionLine) {
    OnScreen(GetParam(), [&] {
        auto* win = Start<CSplashCopyWin>();
        // The splash's own paint showed the picture as drawn, not the tree.
        EXPECT_FALSE(win->redrawAllAfterSplash);
        EXPECT_TRUE(testsupport::MatchesGolden("app", std::string("splash_") + GetParam().name,
                                               win->View()));
    });
}

TEST_P(MainWinPictures, TheTwoTabScreenWithAContactListAndAnUnreadChat) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", true, true);
        Start();
        FakeAppSession* session = Session();
        ASSERT_NE(session, nullptr);
        CContactGroup* group = session->AddGroup(1, u"Друзья");
        CContact* anna = session->AddContactToList(u"anna@example.ru", u"Анна", group);
        session->AddContactToList(u"boris@example.ru", u"Борис", group);
        session->Deliver(anna, u"привет");
        Deliver();
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("main_") + GetParam().name));
    });
}

// The badge sits over the tab's picture; its label is the badge's height less
// 4 units, and below that line the caption starts: whatever the badge shows
// must leave the caption's pixels as they are without it.
TEST_P(MainWinPictures, TheUnreadBadgeLeavesTheDialogsCaptionUncovered) {
    OnScreen(GetParam(), [&] {
        StoreAccount(u"me@example.ru", true, true);
        Start();
        FakeAppSession* session = Session();
        ASSERT_NE(session, nullptr);
        CContact* anna =
            session->AddContactToList(u"anna@example.ru", u"Анна", session->AddGroup(1, u"Друзья"));
        Paint();
        const CShieldWidget* badge = Win().GetShield();
        const CWidget* tab = badge->GetParent();
        const int left = badge->GetAbsX();
        const int right = left + badge->GetWidth();
        const int labelBottom = badge->GetAbsY() + badge->GetHeight() - 4 * GetScale();
        const int bottom = tab->GetAbsY() + tab->GetHeight();
        auto region = [&](int top, int end) {
            std::vector<uint32_t> pixels;
            for (int y = top; y < end; ++y) {
                for (int x = left; x < right; ++x) {
                    pixels.push_back(Pixel(x, y));
                }
            }
            return pixels;
        };
        const auto captionBefore = region(labelBottom, bottom);
        const auto badgeBefore = region(badge->GetAbsY(), labelBottom);
        session->Deliver(anna, u"привет");
        Deliver();
        Paint();
        ASSERT_TRUE(badge->IsVisible());
        EXPECT_NE(region(badge->GetAbsY(), labelBottom), badgeBefore) << "the badge shows";
        // The picture's clear pixels still darken what they lie on by one
        // level (the blend's own rounding); anything more is a cover.
        const auto captionAfter = region(labelBottom, bottom);
        ASSERT_EQ(captionAfter.size(), captionBefore.size());
        for (size_t i = 0; i < captionAfter.size(); ++i) {
            for (int shift = 0; shift < 24; shift += 8) {
                const int was = (captionBefore[i] >> shift) & 0xFF;
                const int now = (captionAfter[i] >> shift) & 0xFF;
                ASSERT_LE(std::abs(was - now), 1)
                    << "the caption is covered at x " << left + int(i) % (right - left) << ", y "
                    << labelBottom + int(i) / (right - left);
            }
        }
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainWinPictures, kBothScreenSizes, ScreenSizeName);

TEST_F(MainWinTest, ALandscapeScreenPutsAVerticalTabBarOnTheRightAndNoStatusBar) {
    if (!StartLandscape()) {
        GTEST_SKIP() << "this process measured a larger screen";
    }
    CMainWin* win = &Win();
    ASSERT_EQ(win->GetWidth(), 320);
    CButtonBar* bar = win->GetTabBar();
    EXPECT_TRUE(bar->m_vertical);
    EXPECT_EQ(bar->GetX(), 320 - 100);
    EXPECT_EQ(bar->GetY(), 50);
    EXPECT_EQ(bar->GetWidth(), 100);
    EXPECT_EQ(bar->GetHeight(), 240 - 50);
    EXPECT_EQ(win->GetStatusBar(), nullptr);
    EXPECT_EQ(win->GetContactList()->GetWidth(), 320 - 100);
    EXPECT_EQ(win->GetContactList()->GetHeight(), 240);
    EXPECT_EQ(win->GetTabWidget()->GetWidth(), 320 - 100);
}

TEST_F(MainWinTest, TheBlackSchemeIsChosenFromTheSettings) {
    CSettingStorage::GetInstance();
    SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
    settings.ColorScheme = kBlackSchemeKey;
    CSettingStorage::GetInstance()->SaveSettings(settings);
    CMainWin* win = Start();
    EXPECT_EQ(win->GetColorScheme(), &BlackColorScheme());
    EXPECT_EQ(win->GetTabBar()->GetBackgroundColor(), BlackColorScheme().Extra(6));
}

TEST_F(MainWinTest, CommandOneHundredFiveClosesTheWindowAndEndsTheLoop) {
    CMainWin* win = Start();
    win->OnControlCommand(105, 0, nullptr);
    EXPECT_TRUE(win->IsDestroyed());
}

TEST_F(MainWinTest, ATappedButtonPulsesTheVibratorThroughTheToolkit) {
    auto device = std::make_shared<platform::RecordingLedDevice>(std::vector<platform::LONG>{-1});
    platform::ScopedLedDevice installed(device);
    CVibrator::Release();
    StoreAccount(u"me@example.ru", false, true);
    Start();
    TapOn(Button(u"Диалоги"));
    ASSERT_TRUE(device->WaitForSwitches(2));
    CVibrator::Release();
    const auto switches = device->Switches();
    ASSERT_EQ(switches.size(), 2u);
    EXPECT_EQ(switches[0].state, 1);
    EXPECT_EQ(switches[1].state, 0);
    // The tap also chose the tab.
    Win().GetTabWidget()->FinishSlide();
    EXPECT_EQ(Win().GetTabWidget()->GetActivePage(), Win().GetOpenDialogs());
}

}  // namespace
