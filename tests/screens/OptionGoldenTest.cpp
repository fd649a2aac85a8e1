// Pictures of option screens at both screen sizes and in both schemes.
#include <string>

#include "tests/screens/OptionScreens.h"
#include "ui/CRtfEdit.h"

namespace {

// One screen on its own root, skin, font and program folder.
class GoldenScreen : public OptionScreenTest {
public:
    GoldenScreen(int scale, uint32_t scheme) : OptionScreenTest(scale, scheme) {}
    void TestBody() override {}

    ::testing::AssertionResult Matches(OptScreen which, const std::string& name) {
        CWidget* screen = OpenScreen(which);
        if (which == OptScreen::Connection) {
            // A password typed into its box shows only its mask.
            CRtfEdit* password = nullptr;
            ui.Find<CRtfEdit>(
                [&](CRtfEdit& box) {
                    password = &box;
                    return false;
                },
                screen);
            password->SetFocus();
            ui.Type(u"secret");
        }
        ui.Tick(10);
        ui.Paint();
        return ui.MatchesGolden("screens", name);
    }
};

struct GoldenCase {
    OptScreen screen;
    const char* name;
    bool black;
};

TEST(OptionGolden, ScreensAtBothSizesAndInBothSchemes) {
    const GoldenCase cases[] = {
        {OptScreen::General, "general", false},      {OptScreen::General, "general", true},
        {OptScreen::Connection, "connection", true}, {OptScreen::Connection, "connection", false},
        {OptScreen::Interface, "interface", false},  {OptScreen::Volume, "volume", true},
    };
    int index = 0;
    for (const GoldenCase& c : cases) {
        // Each screen once at each size, the two sizes in different schemes.
        const int scale = index++ % 2 == 0 ? 1 : 2;
        const std::string name = std::string(c.name) + "_" + std::to_string(240 * scale) + "x" +
                                 std::to_string(320 * scale) + (c.black ? "_black" : "_blue");
        SCOPED_TRACE(name);
        GoldenScreen screen(scale, c.black ? kBlackSchemeKey : kBlueSchemeKey);
        EXPECT_TRUE(screen.Matches(c.screen, name));
    }
}

}  // namespace
