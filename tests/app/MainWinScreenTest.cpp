// The main window's pictures (the splash and the two-tab screen, at both
// screen sizes), the landscape layout, the exit command and the vibration of
// its buttons.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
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
        CContact* anna = StartWithAnna();
        ASSERT_NE(anna, nullptr);
        FakeAppSession* session = Session();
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

// The unread badge on the "Диалоги" tab, on the portrait bar and on the
// landscape one, at both scales and in both schemes, on the tab as laid out
// and as the selection grows it.
struct BadgeCase {
    ScreenSize screen;
    bool portrait;
    bool black;
    bool selected;
};

class UnreadBadgePlace : public MainWinTest, public ::testing::WithParamInterface<BadgeCase> {
protected:
    struct Box {
        int left = INT32_MAX;
        int top = INT32_MAX;
        int right = INT32_MIN;  // past the last column
        int bottom = INT32_MIN;
        void Add(int x, int y) {
            left = std::min(left, x);
            top = std::min(top, y);
            right = std::max(right, x + 1);
            bottom = std::max(bottom, y + 1);
        }
        bool Empty() const { return left >= right; }
    };

    // The picture of the dialogs tab in screen coordinates, cut down to its
    // drawing of chats: the two tabs' pictures of one state share their
    // ground and differ only there.
    static Box TabDrawing(const CButton& dialogs, const CButton& contacts) {
        const bool pressed = dialogs.m_currentImage == dialogs.m_pressedImage;
        const CBmp& mine = *dialogs.m_currentImage;
        const CBmp& other = pressed ? *contacts.m_pressedImage : *contacts.m_normalImage;
        const int x = dialogs.GetAbsX() +
                      AlignedX(dialogs.m_imageAlignment, dialogs.GetWidth(), mine.GetWidth());
        const int y = dialogs.GetAbsY() +
                      AlignedY(dialogs.m_imageAlignment, dialogs.GetHeight(), mine.GetHeight());
        Box box;
        if (other.GetWidth() != mine.GetWidth() || other.GetHeight() != mine.GetHeight()) {
            return box;
        }
        for (int row = 0; row < mine.GetHeight(); ++row) {
            for (int column = 0; column < mine.GetWidth(); ++column) {
                if (mine.GetPixel(column, row, false) != other.GetPixel(column, row, false)) {
                    box.Add(x + column, y + row);
                }
            }
        }
        return box;
    }

    // The rows of the caption's letters in screen coordinates.
    static Box CaptionLetters(const CButton& tab) {
        const CTextBmp& text = *tab.GetTextBitmap();
        const uint32_t clear = text.GetPixel(0, 0, false);
        const int x =
            tab.GetAbsX() + AlignedX(tab.m_textAlignment, tab.GetWidth(), text.GetWidth());
        const int y =
            tab.GetAbsY() + AlignedY(tab.m_textAlignment, tab.GetHeight(), text.GetHeight());
        Box box;
        for (int row = 0; row < text.GetHeight(); ++row) {
            for (int column = 0; column < text.GetWidth(); ++column) {
                if (text.GetPixel(column, row, false) != clear) {
                    box.Add(x + column, y + row);
                }
            }
        }
        return box;
    }

    // Where the shown badge changes the screen, against the same screen
    // without it. The picture's clear pixels still darken what they lie on
    // by one level (the blend's own rounding); that is no cover.
    Box BadgeInk(CShieldWidget& badge) {
        Paint();
        // The shown badge's place: hidden, it may be narrower.
        const int left = badge.GetAbsX();
        const int top = badge.GetAbsY();
        const int width = badge.GetWidth();
        const int height = badge.GetHeight();
        std::vector<uint32_t> shown;
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x) {
                shown.push_back(Pixel(x, y));
            }
        }
        badge.SetCaption(u"");
        Paint();
        Box box;
        size_t i = 0;
        for (int y = top; y < top + height; ++y) {
            for (int x = left; x < left + width; ++x, ++i) {
                const uint32_t hidden = Pixel(x, y);
                for (int shift = 0; shift < 24; shift += 8) {
                    const int was = (hidden >> shift) & 0xFF;
                    const int now = (shown[i] >> shift) & 0xFF;
                    if (std::abs(was - now) > 1) {
                        box.Add(x, y);
                    }
                }
            }
        }
        return box;
    }
};

TEST_P(UnreadBadgePlace, TheBadgeSitsOnTheCornerOfTheDialogsPictureAboveItsCaption) {
    const BadgeCase& c = GetParam();
    OnScreen(c.screen, [&] {
        if (c.black) {
            SettingsRecord settings = CSettingStorage::GetInstance()->GetSettings();
            settings.ColorScheme = kBlackSchemeKey;
            CSettingStorage::GetInstance()->SaveSettings(settings);
        }
        CContact* anna = StartWithAnna();
        ASSERT_NE(anna, nullptr);
        ASSERT_EQ(Win().GetTabBar()->m_vertical, !c.portrait);
        FakeAppSession* session = Session();
        session->Deliver(anna, u"привет");
        Deliver();
        CButton* contacts = Button(u"Контакты");
        CButton* dialogs = Button(u"Диалоги");
        ASSERT_NE(contacts, nullptr);
        ASSERT_NE(dialogs, nullptr);
        if (c.selected) {
            TapAndSettle(dialogs);
            ASSERT_EQ(Win().GetTabBar()->m_selected, dialogs);
        }
        CShieldWidget* badge = Win().GetShield();
        ASSERT_EQ(badge->GetParent(), dialogs);
        ASSERT_TRUE(badge->IsVisible());
        const int s = GetScale();
        if (c.portrait) {
            // The place the portrait tab has always given it.
            EXPECT_EQ(badge->GetX(), 40 * s);
            EXPECT_EQ(badge->GetY(), 15 * s);
        }

        // What the badge shows: its right part over the drawing, its left
        // part beside it, its rows within the drawing's and above the
        // caption's letters.
        const Box drawing = TabDrawing(*dialogs, *contacts);
        const Box letters = CaptionLetters(*dialogs);
        const Box ink = BadgeInk(*badge);
        ASSERT_FALSE(drawing.Empty());
        ASSERT_FALSE(letters.Empty());
        ASSERT_FALSE(ink.Empty()) << "the badge shows";
        const std::string where =
            "badge's ink: columns " + std::to_string(ink.left) + "-" + std::to_string(ink.right) +
            ", rows " + std::to_string(ink.top) + "-" + std::to_string(ink.bottom) +
            "; drawing: columns " + std::to_string(drawing.left) + "-" +
            std::to_string(drawing.right) + ", rows " + std::to_string(drawing.top) + "-" +
            std::to_string(drawing.bottom);
        EXPECT_LT(ink.left, drawing.left) << where;
        EXPECT_TRUE(ink.right > drawing.left && ink.right <= drawing.right) << where;
        EXPECT_TRUE(ink.top < drawing.bottom && ink.bottom > drawing.top) << where;
        EXPECT_LE(ink.bottom, letters.top) << "the badge's ink reaches the caption's letters";

        // A three-digit count widens the badge away from the drawing: it
        // reaches no further into it, nor lower. (The stand-in page of the
        // chats counts chats, so the count is set here.)
        badge->SetCaption(u"110");
        const Box wide = BadgeInk(*badge);
        EXPECT_EQ(wide.right, ink.right)
            << "the wide badge's ink: columns " << wide.left << "-" << wide.right;
        EXPECT_LT(wide.left, ink.left);
        EXPECT_EQ(wide.top, ink.top);
        EXPECT_EQ(wide.bottom, ink.bottom);
    });
}

std::string BadgeCaseText(const BadgeCase& c) {
    return std::string(c.screen.name).replace(3, 1, "_") +
           (c.portrait ? "_portrait" : "_landscape") + (c.black ? "_black" : "_blue") +
           (c.selected ? "_selected" : "_plain");
}

void PrintTo(const BadgeCase& c, std::ostream* out) {
    *out << BadgeCaseText(c);
}

// Test names: "240_320_portrait_blue_plain" and so on.
std::string BadgeCaseName(const ::testing::TestParamInfo<BadgeCase>& info) {
    return BadgeCaseText(info.param);
}

std::vector<BadgeCase> BadgeCases() {
    const BadgeCase screens[] = {{{"240x320", 1}, true, false, false},
                                 {{"480x640", 2}, true, false, false},
                                 {{"320x240", 1}, false, false, false},
                                 {{"640x480", 2}, false, false, false}};
    std::vector<BadgeCase> cases;
    for (const BadgeCase& screen : screens) {
        for (bool black : {false, true}) {
            for (bool selected : {false, true}) {
                BadgeCase c = screen;
                c.black = black;
                c.selected = selected;
                cases.push_back(c);
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Screens, UnreadBadgePlace, ::testing::ValuesIn(BadgeCases()),
                         BadgeCaseName);

// The tabs with a three-digit count of unread messages: the number on its
// badge, the badge beside the corner of the "Диалоги" picture.
class UnreadBadgePictures : public MainWinTest, public ::testing::WithParamInterface<ScreenSize> {};

TEST_P(UnreadBadgePictures, AThreeDigitCountStaysOnItsBadge) {
    OnScreen(GetParam(), [&] {
        CContact* anna = StartWithAnna();
        ASSERT_NE(anna, nullptr);
        Session()->Deliver(anna, u"привет");
        Deliver();
        ASSERT_TRUE(Win().GetShield()->IsVisible());
        // The stand-in page of the chats counts chats: the count is set here.
        Win().GetShield()->SetCaption(u"110");
        Paint();
        EXPECT_TRUE(MatchesGoldenPicture(std::string("unread_badge_110_") + GetParam().name));
    });
}

INSTANTIATE_TEST_SUITE_P(Sizes, UnreadBadgePictures,
                         ::testing::Values(ScreenSize{"240x320", 1}, ScreenSize{"480x640", 2},
                                           ScreenSize{"320x240", 1}),
                         ScreenSizeName);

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
