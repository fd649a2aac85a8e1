// The blue and black records and switching between them on a live tree.
#include "tests/ui/WidgetTestUtil.h"
#include "ui/ColorScheme.h"

#include <gtest/gtest.h>

namespace {

TEST(ColorScheme, RecordsCarryTheirKeyTitleAndAllEightExtraColours) {
    struct Case {
        const ColorSchemeRecord& record;
        uint32_t key, title, screen, extra4, extra7;
    };
    const Case cases[] = {
        {BlueColorScheme(), 0xFF195CAC, 0xFF5050B0, 0xFFFFFFFF, 0xD01050A0, 0xFF92BAE7},
        {BlackColorScheme(), 0xFF808080, 0xFF000000, 0xFFFFFFFF, 0xF0404040, 0xFFFF7100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.key);
        EXPECT_EQ(c.record.colors[0], c.key);
        EXPECT_EQ(c.record.colors[2], c.title);
        EXPECT_EQ(c.record.colors[5], c.screen);
        // The black record has its extras before it is ever selected.
        ASSERT_EQ(c.record.extraCount, 8);
        ASSERT_NE(c.record.extraColors, nullptr);
        EXPECT_EQ(c.record.Extra(4), c.extra4);
        EXPECT_EQ(c.record.Extra(7), c.extra7);
        EXPECT_EQ(c.record.Extra(8), 0u);
    }
}

TEST(ColorScheme, OnlyTheBlueKeySelectsTheBlueRecord) {
    EXPECT_EQ(&ColorSchemeForKey(kBlueSchemeKey), &BlueColorScheme());
    for (uint32_t key : {kBlackSchemeKey, 0u, 0xFF195CADu}) {
        EXPECT_EQ(&ColorSchemeForKey(key), &BlackColorScheme()) << std::hex << key;
    }
}

// Fills itself with the scheme's key colour.
class KeyColourBox : public CWidget {
public:
    KeyColourBox() {
        SetWidth(40);
        SetHeight(40);
        SetCornerRadius(0);
        SetBackgroundMode(2);
    }
    void ApplyColorScheme(const ColorSchemeRecord* scheme) override {
        m_order.push_back(this);
        SetBackgroundColor(scheme->colors[0]);
    }
    static std::vector<const CWidget*> m_order;
};
std::vector<const CWidget*> KeyColourBox::m_order;

TEST(ColorScheme, SwitchingRecoloursTheWholeTreeChildrenFirstAtTheNextTurn) {
    testsupport::HeadlessRoot ui;
    auto* outer = ui.Add(new KeyColourBox);
    auto* a = ui.Add(new KeyColourBox, outer);
    auto* b = ui.Add(new KeyColourBox, outer);
    b->SetX(20);
    ui.Paint();
    EXPECT_EQ(ui.Pixel(30, 5), Rgb(kBlueSchemeKey));  // the root starts blue

    KeyColourBox::m_order.clear();
    ui.Root().UseColorScheme(&BlackColorScheme());
    EXPECT_EQ(KeyColourBox::m_order, (std::vector<const CWidget*>{b, a, outer}));
    EXPECT_EQ(ui.Pixel(30, 5), Rgb(kBlueSchemeKey));  // repainted only at the next turn
    ui.Turn();
    EXPECT_EQ(ui.Pixel(30, 5), Rgb(kBlackSchemeKey));
    EXPECT_EQ(ui.Pixel(5, 5), Rgb(kBlackSchemeKey));

    auto* late = ui.Add(new KeyColourBox);  // made after the switch
    EXPECT_EQ(late->GetBackgroundColor(), kBlackSchemeKey);
}

TEST(ColorScheme, TheRootsOwnSelectionTakesTheBlackRecordForAnyKey) {
    testsupport::HeadlessRoot ui;
    auto* box = ui.Add(new KeyColourBox);
    ui.Root().SelectColorScheme(kBlueSchemeKey);
    EXPECT_EQ(ui.Root().GetColorScheme(), &BlackColorScheme());
    EXPECT_EQ(box->GetBackgroundColor(), kBlackSchemeKey);
    EXPECT_TRUE(ui.Root().HasDeferredRepaint());
}

// A widget outside any root, or none at all, reads blue; inside a root it
// reads whatever the root has chosen.
TEST(ColorScheme, AWidgetSeesItsRootsRecordOrBlueWithoutOne) {
    CWidget loose;
    EXPECT_EQ(&ColorSchemeOf(&loose), &BlueColorScheme());
    EXPECT_EQ(&ColorSchemeOf(nullptr), &BlueColorScheme());
    testsupport::HeadlessRoot ui;
    auto* box = ui.Add(new CWidget);
    ui.Root().UseColorScheme(&BlackColorScheme());
    EXPECT_EQ(&ColorSchemeOf(box), &BlackColorScheme());
}

}  // namespace
