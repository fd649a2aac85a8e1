// Pictures of the three keyboard layouts with the generated skin, where the
// chat screen puts the keyboard, on the small and the large screen.
#include <filesystem>
#include <functional>
#include <string>

#include "platform/Config.h"
#include "tests/ui/KeyboardTestUtil.h"
#include "ui/ColorScheme.h"
#include "ui/LoadImageResources.h"

#include <gtest/gtest.h>

namespace {

// The skin of one scale from the generated archives, for the test's life.
class ScopedSkin {
public:
    explicit ScopedSkin(int scale) {
        platform::SetConfigOverride("HOME",
                                    std::filesystem::path(VELOTAK_DATA_DIR).parent_path().string());
        CResourceStrorage::DeleteInstance();
        const std::vector<ImagePathEntry> table = BuildImagePathTable(kBlueSchemeKey, scale);
        m_loaded = CResourceStrorage::GetInstance(&m_factory)
                       ->LoadImages(table.data(), static_cast<int>(table.size())) == 0;
    }
    ~ScopedSkin() {
        CResourceStrorage::DeleteInstance();
        platform::ClearConfigOverride("HOME");
    }
    bool Loaded() const { return m_loaded; }

private:
    CResourceStrorageFactory m_factory;
    bool m_loaded = false;
};

// The default font as a screen of the given scale has it (13 pixels times
// the scale); the process measured its own screen once.
class ScopedDefaultFontScale {
public:
    explicit ScopedDefaultFontScale(int scale) : m_saved(GetDefaultFont().height) {
        Use(13 * scale);
    }
    ~ScopedDefaultFontScale() { Use(m_saved); }

private:
    static void Use(int height) {
        CTextFont& font = GetDefaultFont();
        font.height = height;
        font.widthCache.clear();
        font.Create();
    }
    int m_saved;
};

struct GoldenCase {
    const char* name;
    std::function<CKeyboardLayout*()> make;
};

TEST(KeyboardGolden, EachLayoutAtBothScales) {
    const GoldenCase layouts[] = {
        {"russian", [] { return new CKeyLayoutRussian; }},
        {"latin", [] { return new CKeyLayoutLatin; }},
        {"digits", [] { return new CKeyLayoutNum; }},
    };
    for (int scale : {1, 2}) {
        ScopedSkin skin(scale);
        ASSERT_TRUE(skin.Loaded());
        ScopedDefaultFontScale font(scale);
        for (const GoldenCase& layout : layouts) {
            const std::string name = std::string("keyboard_") + layout.name + "_" +
                                     std::to_string(240 * scale) + "x" +
                                     std::to_string(320 * scale);
            SCOPED_TRACE(name);
            testsupport::HeadlessRoot ui(240 * scale, 320 * scale);
            KeyboardScreen* screen = AddKeyboardScreen(ui, scale);
            screen->m_keyboard->SetLayout(layout.make());
            ui.Paint();
            EXPECT_TRUE(ui.MatchesGolden("ui", name));
        }
    }
}

}  // namespace
