/*
 * Turns a font request into an object that measures and draws one-bit text. CreateFontIndirect
 * lets an installed factory answer first; otherwise it picks a file by face and style, opens a
 * FreeType face over bytes mapped once per process, and gives that face to a font object. The font
 * fixes its size and metrics at construction, then renders glyphs on first use and caches them by
 * code point. Measuring and drawing share the line splitting, the advances and that cache, so both
 * arrive at the same layout.
 */
#include "platform/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/FontLibrary.h"

namespace platform {
namespace {

struct FaceFiles {
    const char16_t* face;
    std::array<const char*, 4> files;  // regular, bold, italic, bold italic (null: synthesise)
};

// "Tahoma" is Wine's free Tahoma (it covers Cyrillic), "Courier New" is
// Liberation Mono; any other face falls back to the Tahoma files.
const FaceFiles kFaces[] = {
    {u"Tahoma",
     {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf", nullptr, nullptr}},
    {u"Courier New",
     {"/usr/share/fonts/truetype/liberation2/LiberationMono-Regular.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Bold.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-Italic.ttf",
      "/usr/share/fonts/truetype/liberation2/LiberationMono-BoldItalic.ttf"}},
};
// Indexed by bold alone; an italic request that ends here gets a made slant.
const char* const kLastResort[] = {"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf",
                                   "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf"};

// A function-local static is built on first call, so a factory can be set even while other statics
// are still being initialised.
FontFactory& Factory() {
    static FontFactory factory;
    return factory;
}

// Folds only A-Z, so "TAHOMA" matches "Tahoma", while letters outside ASCII must be identical.
bool EqualsIgnoreCase(std::u16string_view a, std::u16string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

// The bytes must outlive each face opened on them, because FreeType reads from them without
// copying. The mappings are therefore kept and never unmapped here.
struct FontFile {
    const FT_Byte* bytes = nullptr;
    FT_Long size = 0;
};

// A font file mapped once for the process and shared by every face made from
// it: a face opened on the path maps the file again, and each mapping counts
// whole in the program's resident memory. Null bytes when it cannot be read.
FontFile MappedFontFile(const char* path) {
    static std::mutex lock;
    static std::unordered_map<std::string, FontFile> files;
    // Held through the mapping as well as the lookup, so two threads asking for one path cannot
    // both map it.
    const std::lock_guard<std::mutex> guard(lock);
    const auto known = files.find(path);
    if (known != files.end()) {
        return known->second;
    }
    FontFile file;
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    struct stat info {};
    // An empty file is turned away here because mmap refuses a length of zero.
    if (fd >= 0 && fstat(fd, &info) == 0 && info.st_size > 0) {
        void* mapped =
            mmap(nullptr, static_cast<size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped != MAP_FAILED) {
            file = {static_cast<const FT_Byte*>(mapped), static_cast<FT_Long>(info.st_size)};
        }
    }
    if (fd >= 0) {
        // The mapping stays valid after its descriptor is closed.
        close(fd);
    }
    // A file that failed is tried again by the next font.
    if (file.bytes != nullptr) {
        files.emplace(path, file);
    }
    return file;
}

// Opens the best file for the face and style; `synthItalic` tells whether
// the slant has to be made.
FT_Face OpenFace(const LogFont& desc, bool& synthItalic) {
    // A face name missing from the table keeps this first entry.
    const FaceFiles* chosen = &kFaces[0];
    for (const FaceFiles& f : kFaces) {
        if (EqualsIgnoreCase(desc.face, f.face)) {
            chosen = &f;
        }
    }
    const bool bold = desc.weight >= 600;
    // Index into the four files: bold adds 1 and italic adds 2, so bold italic is 3.
    const int wanted = (bold ? 1 : 0) + (desc.italic ? 2 : 0);
    // From best match to last resort. Bold italic Tahoma skips its null entry, then tries
    // tahomabd.ttf, tahoma.ttf and the two DejaVu files, bold first.
    const char* candidates[] = {chosen->files[wanted], chosen->files[bold ? 1 : 0],
                                chosen->files[0], kLastResort[bold ? 1 : 0], kLastResort[0]};
    for (const char* path : candidates) {
        if (path == nullptr) {
            continue;
        }
        const FontFile file = MappedFontFile(path);
        FT_Face face = nullptr;
        if (file.bytes != nullptr &&
            FT_New_Memory_Face(FontLibrary(), file.bytes, file.size, 0, &face) == 0) {
            // Comparing pointers is enough, as the path was taken from this same table. Italic
            // Tahoma has a null entry at index 2, so whichever file opens differs from it and the
            // slant is made.
            synthItalic = desc.italic && path != chosen->files[wanted];
            return face;
        }
    }
    return nullptr;
}

// Reads one code point and moves i past the one or two units it used; i must be below text.size().
// The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
char32_t NextCodePoint(std::u16string_view text, size_t& i) {
    const char16_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
        const char16_t low = text[i++];
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(low) - 0xDC00);
    }
    // A surrogate without its partner becomes the replacement character and uses up one unit, so
    // the unit after it is still read on its own.
    if (c >= 0xD800 && c <= 0xDFFF) {
        return 0xFFFD;
    }
    return c;
}

// The text's lines, broken at "\r\n" and at a bare "\n".
std::vector<std::u16string_view> SplitLines(std::u16string_view text) {
    std::vector<std::u16string_view> lines;
    if (text.empty()) {
        return lines;
    }
    size_t start = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != u'\n') {
            continue;
        }
        size_t end = i;
        // The test against start keeps the look back inside this line; without it a "\n" at index
        // 0 would read before the text.
        if (end > start && text[end - 1] == u'\r') {
            --end;
        }
        lines.push_back(text.substr(start, end - start));
        start = i + 1;
    }
    // Pushed even when empty: "a\n" is two lines and measures two cells high.
    lines.push_back(text.substr(start));
    return lines;
}

// A rendered glyph: left is counted from the pen, top upward from the baseline, and pitch is the
// bytes per row. The zero defaults describe a glyph that neither inks nor advances, which is what
// a failed load leaves in the cache.
struct Glyph {
    int advance = 0;
    int left = 0;
    int top = 0;
    int width = 0;
    int rows = 0;
    int pitch = 0;
    std::vector<uint8_t> bits;  // one bit per pixel, most significant first
};

class FreeTypeFont final : public Font {
public:
    FreeTypeFont(FT_Face face, const LogFont& desc, bool synthItalic) : m_face(face), m_desc(desc) {
        // A negative height counts by its size, so -12 gives the same cell as 12, and zero becomes
        // 16.
        SetSize(desc.height > 0 ? desc.height : (desc.height < 0 ? -desc.height : 16));
        if (synthItalic) {
            // Embedded bitmaps would ignore the slant.
            m_loadFlags |= FT_LOAD_NO_BITMAP;
            // In 16.16 fixed point 0x2AAA is about 1/6, so a point 12 pixels above the baseline
            // moves 2 pixels right.
            FT_Matrix shear{0x10000, 0x2AAA, 0, 0x10000};  // a sixth of a pixel per row
            FT_Set_Transform(m_face, &shear, nullptr);
        }
    }
    ~FreeTypeFont() override { FT_Done_Face(m_face); }

    TextMetrics GetTextMetrics() const override { return m_metrics; }

    void MeasureText(std::u16string_view text, int& width, int& height) override {
        KeepGlyphsBounded();
        const auto lines = SplitLines(text);
        width = 0;
        for (auto line : lines) {
            width = std::max(width, LineWidth(line));
        }
        height = static_cast<int>(lines.size()) * m_metrics.height;
    }

    void DrawText(std::u16string_view text, const TextTarget& target) override {
        KeepGlyphsBounded();
        const auto lines = SplitLines(text);
        for (size_t n = 0; n < lines.size(); ++n) {
            const int top = static_cast<int>(n) * m_metrics.height;
            DrawLine(lines[n], top, target);
        }
    }

private:
    // Scales the face so that ascent plus descent, not the em, fills the cell. With 1500 and 500
    // units, an em of 1000 and a cell of 20, size is 20 * 64 * 1000 / 2000 = 640, or 10 pixels in
    // 26.6 form; the ascent is 15 and the descent 5.
    void SetSize(int cellHeight) {
        const TT_OS2* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(m_face, FT_SFNT_OS2));
        int ascentUnits = m_face->ascender;
        int descentUnits = -m_face->descender;
        if (os2 != nullptr && os2->usWinAscent + os2->usWinDescent > 0) {
            ascentUnits = os2->usWinAscent;
            descentUnits = os2->usWinDescent;
        }
        const int cellUnits = std::max(1, ascentUnits + descentUnits);
        const int upem = std::max<int>(1, m_face->units_per_EM);
        const FT_F26Dot6 size =
            static_cast<FT_F26Dot6>(int64_t(cellHeight) * 64 * upem / cellUnits);
        // At 72 dpi a point is a pixel, so the size is passed on as pixels, with 64 (one pixel) as
        // the floor.
        FT_Set_Char_Size(m_face, 0, std::max<FT_F26Dot6>(size, 64), 72, 72);
        m_metrics.height = cellHeight;
        m_metrics.ascent = (ascentUnits * cellHeight + cellUnits / 2) / cellUnits;
        // Taken as the remainder, so rounding cannot make the two parts miss the cell height.
        m_metrics.descent = cellHeight - m_metrics.ascent;
        const int avgUnits = os2 != nullptr ? os2->xAvgCharWidth : upem / 2;
        m_metrics.aveCharWidth = static_cast<int>((int64_t(avgUnits) * size / upem + 32) / 64);
    }

    // The returned reference survives later insertions into the map but not a clear. A code point
    // the font lacks has index 0 and shows the font's missing-glyph shape.
    const Glyph& GlyphFor(char32_t cp) {
        if (auto it = m_glyphs.find(cp); it != m_glyphs.end()) {
            return it->second;
        }
        Glyph g;
        const FT_UInt index = FT_Get_Char_Index(m_face, cp);
        if (FT_Load_Glyph(m_face, index, m_loadFlags) == 0) {
            const FT_GlyphSlot slot = m_face->glyph;
            // Rounds 26.6 to whole pixels: 480 (7.5 pixels) becomes 512 >> 6 = 8.
            g.advance = static_cast<int>((slot->advance.x + 32) >> 6);
            const FT_Bitmap& bm = slot->bitmap;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO && bm.buffer != nullptr) {
                g.left = slot->bitmap_left;
                g.top = slot->bitmap_top;
                g.width = static_cast<int>(bm.width);
                g.rows = static_cast<int>(bm.rows);
                g.pitch = std::abs(bm.pitch);
                // Copied because the next load reuses the face's single glyph slot.
                g.bits.resize(static_cast<size_t>(g.pitch) * g.rows);
                for (int r = 0; r < g.rows; ++r) {
                    // A negative pitch means the rows are stored bottom up; with 3 rows, row 0 is
                    // then read from stored row 2. The copy always runs top down.
                    const uint8_t* src = bm.pitch >= 0 ? bm.buffer + r * bm.pitch
                                                       : bm.buffer + (g.rows - 1 - r) * g.pitch;
                    std::copy(src, src + g.pitch,
                              g.bits.begin() + static_cast<ptrdiff_t>(r) * g.pitch);
                }
            }
        }
        return m_glyphs.emplace(cp, std::move(g)).first->second;
    }

    int LineWidth(std::u16string_view line) {
        int width = 0;
        for (size_t i = 0; i < line.size();) {
            width += GlyphFor(NextCodePoint(line, i)).advance;
        }
        return width;
    }

    // Texts in many scripts would otherwise grow the cache without end; it is
    // emptied between texts, never while one is laid out.
    void KeepGlyphsBounded() {
        // Checked only before a text, so one long text may pass the limit until the next call.
        if (m_glyphs.size() > kMaxGlyphs) {
            m_glyphs.clear();
        }
    }

    void DrawLine(std::u16string_view line, int top, const TextTarget& t) {
        // Draws one row of a glyph, or a solid run when bits is null, clipped to the target's
        // inclusive bounds.
        const auto plotRow = [&t](int y, int x, const uint8_t* bits, int width) {
            const int py = t.originY + y;
            if (py < t.top || py > t.bottom) {
                return;
            }
            // Clips by column number: with left 10, originX 4 and x 2, drawing starts at column 4.
            // When nothing is visible, first exceeds last and the loop does not run.
            const int first = std::max(0, t.left - t.originX - x);
            const int last = std::min(width - 1, t.right - t.originX - x);
            uint8_t* row = t.pixels + static_cast<ptrdiff_t>(py) * t.stride;
            for (int c = first; c <= last; ++c) {
                // Column 10 is tested in byte 1 with mask 0x20.
                if (bits != nullptr && (bits[c >> 3] & (0x80 >> (c & 7))) == 0) {
                    continue;
                }
                uint8_t* p = row + static_cast<ptrdiff_t>(t.originX + x + c) * t.bytesPerPixel;
                for (int b = 0; b < t.valueBytes; ++b) {
                    p[b] = static_cast<uint8_t>(t.value >> (8 * b));
                }
            }
        };
        const int baseline = top + m_metrics.ascent;
        int pen = 0;
        for (size_t i = 0; i < line.size();) {
            const Glyph& g = GlyphFor(NextCodePoint(line, i));
            for (int r = 0; r < g.rows; ++r) {
                plotRow(baseline - g.top + r, pen + g.left,
                        g.bits.data() + static_cast<ptrdiff_t>(r) * g.pitch, g.width);
            }
            pen += g.advance;
        }
        // One row for cells under 26 pixels, two from 26.
        const int thickness = std::max(1, m_metrics.height / 13);
        for (int k = 0; k < thickness; ++k) {
            // Drawn after the glyphs because pen now holds the line's full advance width, the
            // length of both rules.
            if (m_desc.underline) {
                plotRow(baseline + 1 + k, 0, nullptr, pen);
            }
            if (m_desc.strikeOut) {
                plotRow(baseline - m_metrics.ascent / 3 + k, 0, nullptr, pen);
            }
        }
    }

    static constexpr size_t kMaxGlyphs = 1024;

    // Owned by this font alone, so its size and slant affect no other font.
    FT_Face m_face;
    FT_Int32 m_loadFlags = FT_LOAD_RENDER | FT_LOAD_TARGET_MONO;
    LogFont m_desc;
    TextMetrics m_metrics;
    std::unordered_map<char32_t, Glyph> m_glyphs;
};

}  // namespace

std::unique_ptr<Font> CreateFontIndirect(const LogFont& desc) {
    if (Factory()) {
        // The factory's answer is final: a null from it is returned without trying the real fonts.
        return Factory()(desc);
    }
    if (FontLibrary() == nullptr) {
        return nullptr;
    }
    bool synthItalic = false;
    FT_Face face = OpenFace(desc, synthItalic);
    if (face == nullptr) {
        return nullptr;
    }
    return std::make_unique<FreeTypeFont>(face, desc, synthItalic);
}

void SetFontFactory(FontFactory factory) {
    Factory() = std::move(factory);
}

}  // namespace platform
