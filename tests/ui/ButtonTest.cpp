// Buttons, check boxes and the keyboard-style show/hide button: the press
// and release gesture with capture, images, vibration, action order and the
// places of image and text.
#include <memory>

#include "tests/ui/ToolkitTestUtil.h"
#include "ui/CButton.h"
#include "ui/CCheckBoxWidget.h"
#include "ui/CShowWidgetButton.h"
#include "ui/ColorScheme.h"

#include <gtest/gtest.h>

namespace {

// Drives buttons with simulated pointer input and checks their state, the painted pixels, the
// logged actions and the vibration pulses. A press captures the pointer, so the button gets the
// release wherever it lands and clicks if the point is still inside. Immediate actions run during
// the release, while deferred ones wait for Turn, which the gesture tests also call before reading
// changed pixels. Check boxes skip the capture and the pressed look and toggle on release. Other
// tests paint a single button and compare it with a surface composed by hand.
constexpr uint32_t kNormal = 0x112233;
constexpr uint32_t kPressed = 0xAA5500;

// The recorded actions write their name to m_log, with + for an immediate one and - for a deferred
// one. The two images differ in colour, so one pixel tells which is showing.
class ButtonTest : public ::testing::Test {
protected:
    // By default the button covers columns 20 to 79 and rows 20 to 49, both ends included. It
    // starts with the normal image and one action, act, which stays first in the list when a test
    // appends more.
    CButton* AddButton(int x = 20, int y = 20, int w = 60, int h = 30) {
        auto* b = new CButton;
        b->SetX(x);
        b->SetY(y);
        b->SetWidth(w);
        b->SetHeight(h);
        b->m_normalImage = m_normal.get();
        b->m_pressedImage = m_pressed.get();
        b->m_currentImage = m_normal.get();
        b->m_actions.push_back(new RecordingAction("act", false, m_log));
        return ui.Add(b);
    }

    testsupport::HeadlessRoot ui;
    RecordingVibrator m_vibrator;
    std::vector<std::string> m_log;
    std::unique_ptr<CBmp> m_normal{NewSolidImage(60, 30, kNormal)};
    std::unique_ptr<CBmp> m_pressed{NewSolidImage(60, 30, kPressed)};
};

TEST_F(ButtonTest, PressShowsThePressedImageAndCapturesReleaseOverItClicks) {
    CButton* b = AddButton();
    ui.Paint();
    EXPECT_EQ(ui.Pixel(50, 35), kNormal);
    ui.Press(50, 35);
    ui.Turn();
    EXPECT_TRUE(b->m_pressed);
    EXPECT_EQ(b->m_currentImage, m_pressed.get());
    EXPECT_EQ(ui.Pixel(50, 35), kPressed);
    EXPECT_EQ(ui.Root().GetCaptureList(), std::vector<CWidget*>{b});
    EXPECT_TRUE(m_log.empty());

    ui.Release(79, 49);  // the inclusive corner is still over it
    ui.Turn();
    EXPECT_FALSE(b->m_pressed);
    EXPECT_EQ(ui.Pixel(50, 35), kNormal);
    EXPECT_EQ(m_log, std::vector<std::string>{"act+"});
    EXPECT_EQ(m_vibrator.m_pulses, std::vector<int>{kVibrateClick});
    EXPECT_TRUE(ui.Root().GetCaptureList().empty());
}

TEST_F(ButtonTest, ReleaseOutsideRestoresTheLookWithoutClicking) {
    CButton* b = AddButton();
    ui.Paint();
    ui.Press(50, 35);
    ui.Move(200, 200);
    // Well outside the button: it still hears of the release through the capture and drops the
    // pressed look, but the miss means no action and no pulse.
    ui.Release(200, 200);
    ui.Turn();
    EXPECT_FALSE(b->m_pressed);
    EXPECT_EQ(b->m_currentImage, m_normal.get());
    EXPECT_EQ(ui.Pixel(50, 35), kNormal);
    EXPECT_TRUE(m_log.empty());
    EXPECT_TRUE(m_vibrator.m_pulses.empty());
}

struct ImageCase {
    const char* name;
    bool hasNormal;
    bool startsPressed;  // the pressed image shows before the press
    bool pressedAfter;   // what the release leaves showing
};

TEST_F(ButtonTest, WhatTheReleaseLeavesShowing) {
    const ImageCase cases[] = {
        {"plain", true, false, false},
        {"no normal image: the pressed one stays", false, false, true},
        {"selected item of a bar stays selected", true, true, true},
    };
    for (const ImageCase& c : cases) {
        SCOPED_TRACE(c.name);
        CButton* b = AddButton();
        if (!c.hasNormal) {
            // AddButton set both pointers, so both must go. The press then shows the pressed
            // image, and the release has no normal one to return to.
            b->m_normalImage = nullptr;
            b->m_currentImage = nullptr;
        }
        if (c.startsPressed) {
            b->m_currentImage = m_pressed.get();
        }
        ui.Paint();
        ui.Tap(30, 30);
        ui.Turn();
        EXPECT_EQ(b->m_currentImage, c.pressedAfter ? m_pressed.get() : m_normal.get());
        EXPECT_EQ(ui.Pixel(30, 30), c.pressedAfter ? kPressed : kNormal);
        // The next case puts its button in the same place, so this one has to leave the tree
        // first.
        b->Close();
    }
}

TEST_F(ButtonTest, ADeferredFirstActionRunsAfterTheImmediateSecondOne) {
    CButton* b = AddButton();
    // The list holds plain pointers, so clearing it would not free the action AddButton put there.
    delete b->m_actions.front();
    b->m_actions.clear();
    b->m_actions.push_back(new RecordingAction("later", true, m_log));
    b->m_actions.push_back(new RecordingAction("now", false, m_log));
    ui.Paint();
    ui.Tap(30, 30);
    // The tap went through the list once: now ran immediately, while later was put off although it
    // stands first.
    EXPECT_EQ(m_log, std::vector<std::string>{"now+"});
    ui.Turn();
    EXPECT_EQ(m_log, (std::vector<std::string>{"now+", "later-"}));
}

TEST_F(ButtonTest, ADisabledButtonNeitherChangesNorClicksAndTheVibrateFlagGatesThePulse) {
    CButton* off = AddButton(0, 0);
    off->SetDisabled(true);
    CButton* quiet = AddButton(100, 0);
    quiet->m_vibrateOnClick = false;
    ui.Paint();
    // This hits the disabled button, at columns 0 to 59; the quiet one starts at column 100. Both
    // would log act, so a single act+ at the end shows that the disabled button did not click.
    ui.Press(10, 10);
    EXPECT_FALSE(off->m_pressed);
    EXPECT_TRUE(ui.Root().GetCaptureList().empty());
    ui.Release(10, 10);
    ui.Tap(110, 10);
    ui.Turn();
    EXPECT_EQ(off->m_currentImage, m_normal.get());
    EXPECT_EQ(m_log, std::vector<std::string>{"act+"});  // only the quiet one
    EXPECT_TRUE(m_vibrator.m_pulses.empty());
}

TEST_F(ButtonTest, AButtonDeletedByItsActionStillTakesTheRelease) {
    // The release must not fall through to the widget below the button.
    auto* below = ui.Add(new ProbeWidget("below", 0, 0, 240, 320));
    ProbeLog().clear();
    CButton* b = AddButton();
    // act runs first, then close removes the button in the middle of its own release. The release
    // handling must not touch the object after that, and b is unusable in the test too.
    b->m_actions.push_back(new RecordingAction("close", false, m_log, [b] { b->Close(); }));
    ui.Paint();
    ui.Tap(30, 30);
    EXPECT_EQ(m_log, (std::vector<std::string>{"act+", "close+"}));
    EXPECT_TRUE(ProbeLog().empty());
    EXPECT_EQ(ui.Root().GetChildren(), std::vector<CWidget*>{below});
}

TEST(ButtonLook, ConstructorValuesAndSchemeColour) {
    CButton b;
    EXPECT_EQ(b.GetBackgroundMode(), 2);
    EXPECT_EQ(b.GetCornerRadius(), 0);
    EXPECT_EQ(b.GetGradient(), 128);
    EXPECT_TRUE(b.m_useAlignment);
    EXPECT_TRUE(b.m_vibrateOnClick);
    EXPECT_EQ(b.m_textAlignment, 5);
    b.ApplyColorScheme(&BlackColorScheme());
    EXPECT_EQ(b.GetBackgroundColor(), BlackColorScheme().colors[11]);
}

// Where image and text land: the button painted alone against the same
// surface with the bitmaps copied to the expected places by hand.
struct PlaceCase {
    const char* name;
    bool useAlignment;
    int imageAlignment;
    int textAlignment;
    int cornerRadius;
    bool image;
    bool text;
};

// In the 80 by 20 button a centred 16 by 16 image lands at (32, 2), and alignment 6 puts it at
// (64, 2). Inline with radius 3 the image is at (3, 2) and the text starts at column 21.
TEST(ButtonLook, ImageAndTextPlaces) {
    const PlaceCase cases[] = {
        {"centred both", true, 5, 5, 0, true, true},
        {"text flush lower right", true, 5, 10, 0, true, true},
        {"image right, text bottom left", true, 2 | 4, 8, 0, true, true},
        {"inline, radius 0", false, 0, 0, 0, true, true},
        {"inline, radius 3", false, 0, 0, 3, true, true},
        {"no image: text centred", false, 0, 10, 0, false, true},
        {"nothing: background only", true, 5, 5, 0, false, false},
    };
    std::unique_ptr<CBmp> image{NewSolidImage(16, 16, 0x00FF00)};
    for (const PlaceCase& c : cases) {
        SCOPED_TRACE(c.name);
        CButton b;
        b.SetWidth(80);
        b.SetHeight(20);
        // Mode 0 must leave the surface blank, because the expected one gets just the bitmaps.
        b.SetBackgroundMode(0);
        b.SetCornerRadius(c.cornerRadius);
        b.m_useAlignment = c.useAlignment;
        b.m_imageAlignment = c.imageAlignment;
        b.m_textAlignment = c.textAlignment;
        b.m_currentImage = c.image ? image.get() : nullptr;
        if (c.text) {
            ASSERT_EQ(0, b.SetText(u"Да", 0xFFFFFFFF, nullptr));
        }
        CMemDC got;
        PaintAlone(b, got, 80, 20);

        CMemDC want;
        MakeSurface(want, 80, 20);
        const CTextBmp* t = b.GetTextBitmap();
        const int r = c.cornerRadius;
        // Without an image the text is centred even in inline mode, and the 10 in the table has no
        // effect. With neither, no branch runs and the surface stays blank.
        if (!c.image && t != nullptr) {
            want.DrawBitmap(*t, (80 - t->GetWidth()) / 2, (20 - t->GetHeight()) / 2);
        } else if (c.image && c.useAlignment) {
            want.DrawBitmap(*image, AlignedX(c.imageAlignment, 80, 16),
                            AlignedY(c.imageAlignment, 20, 16));
            // A row with an image must also have text, because t is dereferenced here and below.
            want.DrawBitmap(*t, AlignedX(c.textAlignment, 80, t->GetWidth()),
                            AlignedY(c.textAlignment, 20, t->GetHeight()));
        } else if (c.image) {
            want.DrawBitmap(*image, r, 2);
            // 18 is the image's 16 columns plus a gap of 2. The radius shifts both bitmaps right,
            // but vertically it just shortens the height used to centre the text.
            want.DrawBitmap(*t, r + 18, (20 - r - t->GetHeight()) / 2);
        }
        EXPECT_TRUE(SameRows(got, want));
    }
}

// Bits 1 and 2 choose centre and right, bits 4 and 8 centre and bottom. No bit, or both bits of a
// pair, gives 0, so 12 yields (0, 0), while 5 yields ((100 - 40) / 2, (50 - 20) / 2) = (30, 15).
TEST(ButtonLook, AlignmentBits) {
    struct Row {
        int32_t alignment;
        int x;
        int y;
    };
    const Row rows[] = {{0, 0, 0}, {5, 30, 15}, {10, 60, 30}, {3, 0, 0}, {12, 0, 0}, {6, 60, 15}};
    for (const Row& r : rows) {
        EXPECT_EQ(AlignedX(r.alignment, 100, 40), r.x) << r.alignment;
        EXPECT_EQ(AlignedY(r.alignment, 50, 20), r.y) << r.alignment;
    }
}

TEST(ButtonLook, InlineImageOfACheckBoxSitsAtTheLeftVerticallyCentred) {
    // A 16-pixel image in a 20-pixel row: at (0, 2).
    std::unique_ptr<CBmp> image{NewSolidImage(16, 16, 0x00FF00)};
    CCheckBoxWidget box;
    box.SetWidth(60);
    box.SetHeight(20);
    box.m_currentImage = image.get();
    CMemDC dc;
    PaintAlone(box, dc, 60, 20);
    EXPECT_EQ(dc.GetPixel(0, 2, false) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(dc.GetPixel(15, 17, false) & 0xFFFFFF, 0x00FF00u);
    EXPECT_EQ(dc.GetPixel(0, 1, false) & 0xFFFFFF, 0u);
    EXPECT_EQ(dc.GetPixel(0, 18, false) & 0xFFFFFF, 0u);
}

class CheckBoxTest : public ButtonTest {
protected:
    // The box covers columns 10 to 109 and rows 100 to 129. Its 60 by 30 image begins at the left
    // edge, so the tests' point (20, 110) is on the picture.
    CCheckBoxWidget* AddBox() {
        auto* box = new CCheckBoxWidget;
        box->SetX(10);
        box->SetY(100);
        box->SetWidth(100);
        box->SetHeight(30);
        box->m_normalImage = m_normal.get();
        box->m_pressedImage = m_pressed.get();
        box->m_currentImage = m_normal.get();
        box->m_actions.push_back(new RecordingAction("changed", false, m_log));
        return ui.Add(box);
    }
};

TEST_F(CheckBoxTest, EachReleaseTogglesTheStateAndPictureThenRunsTheActions) {
    CCheckBoxWidget* box = AddBox();
    ui.Paint();
    ui.Press(20, 110);
    EXPECT_EQ(ui.Pixel(20, 110), kNormal);  // no pressed look while held
    EXPECT_TRUE(ui.Root().GetCaptureList().empty());
    // The release alone toggles: it reaches the box by position, as nothing was captured.
    ui.Release(20, 110);
    ui.Turn();
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(ui.Pixel(20, 110), kPressed);
    ui.Tap(20, 110);
    ui.Turn();
    EXPECT_FALSE(box->IsChecked());
    EXPECT_EQ(ui.Pixel(20, 110), kNormal);
    EXPECT_EQ(m_log, (std::vector<std::string>{"changed+", "changed+"}));
    EXPECT_TRUE(m_vibrator.m_pulses.empty());
}

TEST_F(CheckBoxTest, CheckingWithoutAPictureOnlySetsTheFlag) {
    CCheckBoxWidget* box = AddBox();
    box->m_pressedImage = nullptr;
    // With no picture for the checked state, the current image must stay rather than become null.
    box->SetChecked(true);
    EXPECT_TRUE(box->IsChecked());
    EXPECT_EQ(box->m_currentImage, m_normal.get());
    box->SetChecked(false);
    EXPECT_EQ(box->m_currentImage, m_normal.get());
}

TEST_F(ButtonTest, ShowWidgetButtonHidesThenShowsItsTarget) {
    CWidget* screen = ui.Add(MakeBox(0, 0, 240, 320, 0xFF303030));
    CWidget* target = ui.Add(MakeBox(0, 200, 240, 60, 0xFF00AA00), screen);
    auto* keyboard = new CShowWidgetButton;
    keyboard->SetX(200);
    keyboard->SetWidth(40);
    keyboard->SetHeight(40);
    keyboard->m_target = target;
    ui.Add(keyboard, screen);
    // Nothing here pushed an action, so the button brings its own, which flips the visibility of
    // m_target.
    ASSERT_EQ(keyboard->m_actions.size(), 1u);
    ui.Paint();
    EXPECT_EQ(ui.Pixel(100, 230), 0x00AA00u);
    ui.Tap(210, 10);
    ui.Turn();
    EXPECT_FALSE(target->IsVisible());
    EXPECT_EQ(ui.Pixel(100, 230), 0x303030u);  // nothing of it is left
    ui.Tap(210, 10);
    ui.Turn();
    EXPECT_TRUE(target->IsVisible());
    EXPECT_EQ(ui.Pixel(100, 230), 0x00AA00u);
}

TEST_F(ButtonTest, ButtonsAreFoundByTheirText) {
    CButton* b = AddButton();
    b->SetText(u"Отмена", 0xFFFFFFFF, nullptr);
    EXPECT_EQ(ui.FindByText(u"Отмена"), b);
}

}  // namespace
