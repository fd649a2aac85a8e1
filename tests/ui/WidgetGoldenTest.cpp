// Pictures of a small widget tree in both schemes and both screen sizes, and
// of a screen change half way through its slide.
#include "tests/ui/WidgetTestUtil.h"
#include "ui/ColorScheme.h"

#include <gtest/gtest.h>

namespace {

// A full-screen frame in the house style: corner radius 4, screen colour 5,
// a title band of colour 1; inside it a shadowed framed card, a gradient bar
// and a disabled box, all coloured from the scheme.
class SampleScreen : public CWidget {
public:
    explicit SampleScreen(int scale) : m_scale(scale) {}

    int Create() override {
        const int s = m_scale;
        m_band = Box(0, 0, 0, 27 * s, 0);
        m_card = Box(20 * s, 50 * s, 120 * s, 80 * s, 4 * s);
        m_card->SetShadow(true);
        m_card->SetBorderStyle(1);
        m_bar = Box(20 * s, 160 * s, 200 * s, 24 * s, 6 * s);
        m_bar->SetGradient(160);
        m_veiled = Box(150 * s, 60 * s, 60 * s, 60 * s, 8 * s);
        m_veiled->SetDisabled(true);
        return CWidget::Create();
    }
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override {
        const uint32_t* c = scheme->colors;
        SetCornerRadius(4);
        SetBackgroundMode(2);
        SetBackgroundColor(c[5]);
        m_band->SetWidth(GetWidth());
        m_band->SetBackgroundColor(c[1]);
        m_card->SetBackgroundColor(c[11]);
        m_card->SetBorderColor(c[4]);
        m_bar->SetBackgroundColor(c[8]);
        m_veiled->SetBackgroundColor(scheme->Extra(7));
    }

private:
    CWidget* Box(int x, int y, int w, int h, int radius) {
        CWidget* box = MakeBox(x, y, w, h, 0);
        box->SetCornerRadius(radius);
        AddChild(box);
        return box;
    }

    int m_scale;
    CWidget* m_band = nullptr;
    CWidget* m_card = nullptr;
    CWidget* m_bar = nullptr;
    CWidget* m_veiled = nullptr;
};

CWidget* AddSample(testsupport::HeadlessRoot& ui, int scale) {
    auto* screen = new SampleScreen(scale);
    screen->SetWidth(ui.Width());
    screen->SetHeight(ui.Height());
    return ui.Add(screen);
}

TEST(WidgetGolden, BlueTreeSmallScreen) {
    testsupport::HeadlessRoot ui(240, 320);
    AddSample(ui, 1);
    ui.Paint();
    EXPECT_TRUE(ui.MatchesGolden("ui", "widgets_blue_240x320"));
}

TEST(WidgetGolden, BlackTreeLargeScreen) {
    testsupport::HeadlessRoot ui(480, 640);
    AddSample(ui, 2);
    ui.Root().UseColorScheme(&BlackColorScheme());
    ui.Turn();
    EXPECT_TRUE(ui.MatchesGolden("ui", "widgets_black_480x640"));
}

TEST(WidgetGolden, SlideHalfWay) {
    testsupport::HeadlessRoot ui(240, 320);
    ui.Root().SetAnimationSpeed(1);
    CWidget* first = AddSample(ui, 1);
    ui.Paint();
    auto* next = MakeBox(0, 0, 240, 320, BlueColorScheme().colors[0]);
    next->SetCornerRadius(4);
    first->ReplaceWith(next, &ui.Root(), true, false);
    ui.Tick(2);
    EXPECT_TRUE(ui.MatchesGolden("ui", "widgets_slide_half"));
}

}  // namespace
