#pragma once
// A font whose glyphs are boxes of known widths, for layout tests that must
// not depend on the FreeType release or on the font files installed.
#include "platform/Font.h"

#include <memory>

namespace testsupport {

class FakeFont final : public platform::Font {
public:
    explicit FakeFont(const platform::LogFont& desc);

    // Advance of a character: 3 for "i", "l", "." and space, 11 for "W",
    // "M", "Ш" and "Щ", the cell height for U+2588 (full block), else 7.
    static int Advance(char16_t ch, int cellHeight);

    platform::TextMetrics GetTextMetrics() const override { return m_metrics; }
    void MeasureText(std::u16string_view text, int& width, int& height) override;
    // Each glyph inks the box one pixel inside its advance and its cell; the
    // full block inks its whole cell.
    using platform::Font::DrawText;
    void DrawText(std::u16string_view text, const platform::TextTarget& target) override;

    // Fonts made while one of these lives are fake.
    class Scope {
    public:
        Scope();
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
    };

private:
    platform::TextMetrics m_metrics;
};

}  // namespace testsupport
