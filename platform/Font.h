#pragma once
// System fonts: a face at a pixel size that measures lines of text and draws
// them white on black into a 24-bit surface, without anti-aliasing, with whole
// pixel advances. Faces are mapped to free fonts that carry Cyrillic.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace platform {

constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr int RUSSIAN_CHARSET = 204;
constexpr int NONANTIALIASED_QUALITY = 3;

// What a font is asked for. A positive height is the character cell height in
// pixels (ascent plus descent), as the handheld system reads it.
struct LogFont {
    int height = 0;
    int width = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    int charSet = RUSSIAN_CHARSET;
    int quality = NONANTIALIASED_QUALITY;
    int pitchAndFamily = 0;
    std::u16string face;
};

struct TextMetrics {
    int height = 0;  // the character cell
    int ascent = 0;
    int descent = 0;
    int aveCharWidth = 0;
};

// Where DrawText puts the glyphs: pixels of bytesPerPixel bytes each, the
// text's top-left corner at (originX, originY), and only pixels inside the
// inclusive bounds left..right, top..bottom are written. Each inked pixel
// gets the low valueBytes bytes of value, little-endian.
struct TextTarget {
    uint8_t* pixels = nullptr;
    int stride = 0;
    int bytesPerPixel = 3;
    int valueBytes = 3;
    uint32_t value = 0xFFFFFF;
    int originX = 0;
    int originY = 0;
    int left = 0;
    int top = 0;
    int right = -1;
    int bottom = -1;
};

class Font {
public:
    virtual ~Font() = default;
    virtual TextMetrics GetTextMetrics() const = 0;
    // Lines break at "\r\n" and at a bare "\n": the width is the widest line's
    // sum of advances, the height the number of lines times the cell height.
    // An empty text measures 0 x 0.
    virtual void MeasureText(std::u16string_view text, int& width, int& height) = 0;
    // Writes the target's value into the pixels that the glyphs cover, lines
    // laid out as MeasureText lays them out from the target's origin. Other
    // pixels are left alone.
    virtual void DrawText(std::u16string_view text, const TextTarget& target) = 0;
    // White (0xFFFFFF) into a 24-bit surface from (0, 0), nothing drawn
    // beyond clipWidth x clipHeight.
    void DrawText(std::u16string_view text, uint8_t* pixels, int stride, int clipWidth,
                  int clipHeight) {
        TextTarget target;
        target.pixels = pixels;
        target.stride = stride;
        target.right = clipWidth - 1;
        target.bottom = clipHeight - 1;
        DrawText(text, target);
    }
};

// Null when no font file can be opened for the face.
std::unique_ptr<Font> CreateFontIndirect(const LogFont& desc);

// Tests give fonts whose glyphs are known boxes; an empty factory restores
// the real fonts.
using FontFactory = std::function<std::unique_ptr<Font>(const LogFont&)>;
void SetFontFactory(FontFactory factory);

}  // namespace platform
