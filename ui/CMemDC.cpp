/*
 * Draws lines, rounded rectangles and other bitmaps into a pixel buffer by integer arithmetic. A
 * drawing call first has deferred pixels made and gives up without a buffer, then moves its view
 * port coordinates to buffer coordinates and clips them, and only then works on raw pixels. View
 * port bounds are themselves buffer coordinates, and the origin is added once, so a helper that
 * gets clipped ends is told not to clip again. Create sets up format, buffer and view ports
 * together, and they have to stay in step because PixelAt does no checking.
 */
#include "ui/CMemDC.h"

#include "ui/CMemoryArena.h"
#include "ui/LittleEndian.h"
#include "ui/MathTables.h"
#include "ui/PixelBlend.h"

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace {

// Serves both as the test for full alpha and as the mask that carries a colour's alpha over
// unchanged.
constexpr uint32_t kOpaque = 0xFF000000u;

// The shift divides by 256, so the result fits a byte but full alpha does not reproduce the
// colour: 255 at alpha 255 gives 65025 >> 8 = 254. DrawLine therefore stores opaque colours
// instead of blending them.
uint8_t BlendChannel(uint32_t channel, uint32_t pixel, uint32_t alpha) {
    return static_cast<uint8_t>((channel * alpha + pixel * (255 - alpha)) >> 8);
}

// Needs three writable bytes at p. The fourth byte of a 32-bit pixel is left alone, so the
// destination keeps its own alpha.
void BlendBytes(uint8_t* p, uint32_t colour) {
    const uint32_t a = colour >> 24;
    p[0] = BlendChannel(colour & 0xFF, p[0], a);
    p[1] = BlendChannel((colour >> 8) & 0xFF, p[1], a);
    p[2] = BlendChannel((colour >> 16) & 0xFF, p[2], a);
}

// One colour blended over a run of 4-byte pixels. Per byte this is
// BlendChannel, (c * a + p * (255 - a)) >> 8, which fits in 16 bits; the
// fourth byte keeps its value as (0 + p * 256) >> 8. With the per-byte
// factors laid out for a block of 16 pixels, the block loop is one the
// compiler vectorises. (Runs of 3-byte pixels go to pixelblend.)
void BlendRun4(uint8_t* p, int count, uint32_t colour) {
    constexpr int kBytes = 4;
    constexpr int kBlockBytes = 16 * kBytes;
    const uint32_t a = colour >> 24;
    uint16_t add[kBlockBytes];
    uint16_t mul[kBlockBytes];
    // For colour 0x80FF0000 the alpha is 128, so the red byte gets add = 255 * 128 = 32640 and mul
    // = 127. A stored red of 100 becomes (32640 + 12700) >> 8 = 177.
    for (int k = 0; k < kBlockBytes; ++k) {
        const int channel = k % kBytes;
        const bool kept = channel == 3;
        add[k] = kept ? 0 : static_cast<uint16_t>(((colour >> (8 * channel)) & 0xFF) * a);
        mul[k] = kept ? 256 : static_cast<uint16_t>(255 - a);
    }
    int done = 0;
    for (; done + 16 <= count; done += 16, p += kBlockBytes) {
        for (int k = 0; k < kBlockBytes; ++k) {
            p[k] = static_cast<uint8_t>((add[k] + p[k] * mul[k]) >> 8);
        }
    }
    // The up to 15 pixels left over use the first four factors, which is enough because the tables
    // repeat every four bytes.
    for (; done < count; ++done, p += kBytes) {
        for (int k = 0; k < kBytes; ++k) {
            p[k] = static_cast<uint8_t>((add[k] + p[k] * mul[k]) >> 8);
        }
    }
}

// Pixels wider than 32 bits (16-bit channels copied as they come) are read
// and written by their low four bytes.
int ValueBytes(int bytesPerPixel) {
    return std::min(bytesPerPixel, 4);
}

uint32_t LoadPixel(const uint8_t* p, int bytes) {
    return LoadLe(p, bytes);
}

void StorePixel(uint8_t* p, uint32_t v, int bytes) {
    StoreLe(p, v, bytes);
}

// A row of 32-bit pixels with their own alpha blended over a row of 4-byte
// pixels, in a loop the compiler vectorises. (Rows of 3-byte pixels go to
// pixelblend.)
void BlendAlphaRow4(const uint8_t* __restrict s, uint8_t* __restrict d, int count) {
    // __restrict promises that the rows do not overlap, so a caller has to rule out drawing a
    // bitmap onto itself. The fourth destination byte is not written.
    for (int p = 0; p < count; ++p) {
        const uint32_t a = s[4 * p + 3];
        for (int c = 0; c < 3; ++c) {
            d[4 * p + c] = BlendChannel(s[4 * p + c], d[4 * p + c], a);
        }
    }
}

}  // namespace

// Changes the caller's variables: they come back translated and ordered even when the result is 0.
// The steps depend on this order, since the overlap test needs sorted ends. With bounds 10 to 20,
// the ends 25 and 5 become 5 and 25, then 10 and 20. Bounds are inclusive, so a rectangle that
// only touches an edge keeps one row or column.
int ViewPortRect::ClipRect(int& x1, int& y1, int& x2, int& y2, bool translate) const {
    if (translate) {
        x1 += originX;
        x2 += originX;
        y1 += originY;
        y2 += originY;
    }
    if (x1 > x2) {
        std::swap(x1, x2);
    }
    if (y1 > y2) {
        std::swap(y1, y2);
    }
    if (x2 < left || x1 > right || y2 < top || y1 > bottom) {
        return 0;
    }
    x1 = std::max(x1, left);
    x2 = std::min(x2, right);
    y1 = std::max(y1, top);
    y2 = std::min(y2, bottom);
    return 1;
}

// With translate set, x and y are left in buffer coordinates whatever the answer. GetPixel,
// SetPixel and BlendPixel rely on this and go on with the moved values.
bool ViewPortRect::ContainsPoint(int& x, int& y, bool translate) const {
    if (translate) {
        x += originX;
        y += originY;
    }
    return left <= x && x <= right && top <= y && y <= bottom;
}

// Bounds and origin are given in buffer coordinates, not relative to the current view port. If an
// intersecting push finds no overlap, nothing is saved and the result is false, so the caller must
// not pop for it. Without intersect the bounds are taken as given and may reach past the bitmap,
// which is why drawing code also checks against the bitmap itself.
bool CMemDC::CViewPortManager::PushViewPort(int originX, int originY, int left, int top, int right,
                                            int bottom, bool intersect) {
    if (intersect && current.ClipRect(left, top, right, bottom, false) == 0) {
        return false;
    }
    saved.push_back(current);
    current = ViewPortRect{originX, originY, left, top, right, bottom};
    return true;
}

ViewPortRect CMemDC::CViewPortManager::PopViewPort() {
    const ViewPortRect result = current;
    // With nothing saved the current view port stays in force and is still returned, so one pop
    // too many does not leave the surface without a view port.
    if (!saved.empty()) {
        current = saved.back();
        saved.pop_back();
    }
    return result;
}

CMemDC::~CMemDC() = default;

// The old pixels go first, so after a failure the surface has size 0 and no buffer, and drawing
// calls return early. The new pixels are not cleared here.
int CMemDC::Create(const BitmapFormat& format) {
    Free();
    m_pixelsDeferred = false;
    m_format = format;
    if (m_format.width < 0 || m_format.height < 0 || m_format.bitsPerPixel <= 0 ||
        m_format.bitsPerPixel % 8 != 0) {
        m_format.width = m_format.height = 0;
        return -1;
    }
    const int32_t align = m_format.alignment > 0 ? m_format.alignment : 1;
    // Rounds the row length up to the alignment: 5 pixels of 24 bits are 15 bytes, and with
    // alignment 4 that gives (15 + 3) / 4 * 4 = 16.
    m_format.stride = (m_format.width * m_format.bitsPerPixel / 8 + align - 1) / align * align;
    const ViewPortRect all{0, 0, 0, 0, m_format.width - 1, m_format.height - 1};
    m_viewPorts.current = all;
    m_viewPorts.whole = all;
    // One spare byte per row and one spare row keep the size above zero even for an empty bitmap:
    // 0 by 0 gives 1 byte. A stride of 16 with 10 rows gives 17 * 11 = 187 bytes, of which the
    // rows use 160.
    m_bufferSize =
        static_cast<size_t>(m_format.stride + 1) * static_cast<size_t>(m_format.height + 1);
    if (m_arena != nullptr) {
        // The deleter is told not to free, so dropping the buffer leaves the arena alone.
        // Resetting the arena, or rewinding it past this point, voids these pixels while the
        // surface still points at them.
        m_buffer = decltype(m_buffer)(m_arena->Allocate(m_bufferSize), PixelBufferDeleter{false});
    } else {
        m_buffer = decltype(m_buffer)(platform::AllocatePixelMemory(m_bufferSize),
                                      PixelBufferDeleter{true, m_bufferSize});
    }
    return 0;
}

// Builds the new bitmap in a temporary and takes it over only at the end, so a refused size leaves
// this surface as it was. Deferred pixels are made first because they are what gets copied.
int CMemDC::Resize(int width, int height) {
    MakeDeferredPixels();
    if (m_arena != nullptr || !m_buffer) {
        return -1;
    }
    CMemDC resized;
    BitmapFormat format = m_format;
    format.width = width;
    format.height = height;
    if (resized.Create(format) != 0) {
        return -1;
    }
    // Create leaves the memory as it was allocated, so the area outside the old picture has to be
    // zeroed here.
    std::memset(resized.m_buffer.get(), 0, resized.m_bufferSize);
    // Only the common part is copied: going from 10 by 10 to 6 by 20 takes 6 pixels from each of
    // 10 rows. Row by row, because the strides can differ.
    const size_t rowBytes = static_cast<size_t>(std::min(width, m_format.width)) *
                            static_cast<size_t>(GetBytesPerPixel());
    for (int y = 0; y < std::min(height, m_format.height); ++y) {
        std::memcpy(resized.PixelAt(0, y), PixelAt(0, y), rowBytes);
    }
    m_format = resized.m_format;
    // View ports pushed before the resize are dropped with their stack; the current one is the
    // whole new bitmap.
    m_viewPorts = resized.m_viewPorts;
    // The move brings the deleter along with its size, so the new block is later freed with the
    // right length. The old block is released by its own deleter.
    m_buffer = std::move(resized.m_buffer);
    m_bufferSize = resized.m_bufferSize;
    return 0;
}

// Clearing the deferred flag keeps a freed surface from making its pixels again at the next
// drawing call. The format stays, so width and height still report the old size.
int CMemDC::Free() {
    m_pixelsDeferred = false;
    m_buffer.reset();
    m_bufferSize = 0;
    return 0;
}

uint32_t CMemDC::ReadRaw(int x, int y) const {
    return LoadPixel(PixelAt(x, y), ValueBytes(GetBytesPerPixel()));
}

void CMemDC::WriteRaw(int x, int y, uint32_t pixel) {
    StorePixel(PixelAt(x, y), pixel, ValueBytes(GetBytesPerPixel()));
}

void CMemDC::BlendRaw(int x, int y, uint32_t colour) {
    BlendBytes(PixelAt(x, y), colour);
}

// Without translate the view port is ignored and x and y are buffer coordinates. A point outside
// gives 0, which a caller cannot tell from a stored pixel of 0.
uint32_t CMemDC::GetPixel(int x, int y, bool translate) const {
    MakeDeferredPixels();
    if (!m_buffer) {
        return 0;
    }
    if (translate && !m_viewPorts.current.ContainsPoint(x, y, true)) {
        return 0;
    }
    return InsideBitmap(x, y) ? ReadRaw(x, y) : 0;
}

void CMemDC::SetPixel(int x, int y, uint32_t pixel, bool translate) {
    MakeDeferredPixels();
    if (!m_buffer) {
        return;
    }
    if (translate && !m_viewPorts.current.ContainsPoint(x, y, true)) {
        return;
    }
    // Checked even after the view port test, because a view port pushed without intersect can be
    // larger than the bitmap.
    if (InsideBitmap(x, y)) {
        WriteRaw(x, y, pixel);
    }
}

void CMemDC::BlendPixel(int x, int y, uint32_t colour) {
    MakeDeferredPixels();
    // The order matters: ContainsPoint moves x and y to buffer coordinates, and InsideBitmap has
    // to see the moved values.
    if (!m_buffer || !m_viewPorts.current.ContainsPoint(x, y, true) || !InsideBitmap(x, y)) {
        return;
    }
    BlendRaw(x, y, colour);
}

// Unclipped lines are buffer coordinates; they still keep to the bitmap
// itself. Empty and reversed lines are decided on the ends as given.
bool CMemDC::StayInsideBitmap(int& x1, int& y1, int& x2, int& y2) const {
    // Has to come before ClipRect, which would swap reversed ends and turn a line that should not
    // appear into a visible one. A column with y1 == y2 counts as empty, while a row needs only x2
    // >= x1.
    if (x1 == x2 ? y2 <= y1 : x2 < x1) {
        return false;
    }
    // Anything that is not a column becomes a row at y1: (2, 3) to (8, 9) is treated as row 3 from
    // 2 to 8.
    if (x1 != x2) {
        y2 = y1;
    }
    return m_viewPorts.whole.ClipRect(x1, y1, x2, y2, false) != 0;
}

// With clip the ends are view port coordinates and reversed ends are put in order; without it they
// are buffer coordinates and a reversed line draws nothing. The pixel value is stored as it is,
// including its top byte on 32-bit pixels.
void CMemDC::DrawSolidLine(int x1, int y1, int x2, int y2, uint32_t pixel, bool clip) {
    MakeDeferredPixels();
    if (!m_buffer) {
        return;
    }
    if (clip && m_viewPorts.current.ClipRect(x1, y1, x2, y2, true) == 0) {
        return;
    }
    if (!clip && !StayInsideBitmap(x1, y1, x2, y2)) {
        return;
    }
    const int bytes = GetBytesPerPixel();
    const int valueBytes = ValueBytes(bytes);
    if (x1 == x2) {
        for (int y = y1; y <= y2 && y1 != y2; ++y) {
            StorePixel(PixelAt(x1, y), pixel, valueBytes);
        }
        return;
    }
    if (x2 < x1) {
        return;
    }
    uint8_t* p = PixelAt(x1, y1);
    if (bytes == 3) {
        const uint8_t b0 = pixel & 0xFF, b1 = (pixel >> 8) & 0xFF, b2 = (pixel >> 16) & 0xFF;
        for (int x = x1; x <= x2; ++x, p += 3) {
            p[0] = b0;
            p[1] = b1;
            p[2] = b2;
        }
        return;
    }
    for (int x = x1; x <= x2; ++x, p += bytes) {
        StorePixel(p, pixel, valueBytes);
    }
}

void CMemDC::DrawLine(int x1, int y1, int x2, int y2, uint32_t colour, bool clip) {
    MakeDeferredPixels();
    if (!m_buffer) {
        return;
    }
    if (clip && m_viewPorts.current.ClipRect(x1, y1, x2, y2, true) == 0) {
        return;
    }
    if ((colour & kOpaque) == kOpaque) {
        // The ends are already translated if clip was set. Passing true here would add the origin
        // a second time.
        DrawSolidLine(x1, y1, x2, y2, colour, false);
        return;
    }
    // Also needed after view port clipping, as the view port may extend beyond the bitmap.
    if (!StayInsideBitmap(x1, y1, x2, y2)) {
        return;
    }
    if (x1 == x2) {
        for (int y = y1; y <= y2 && y1 != y2; ++y) {
            BlendRaw(x1, y, colour);
        }
        return;
    }
    const int count = x2 - x1 + 1;
    if (GetBytesPerPixel() == 3) {
        pixelblend::ColourRun24(PixelAt(x1, y1), count, colour);
        return;
    }
    if (GetBytesPerPixel() == 4) {
        BlendRun4(PixelAt(x1, y1), count, colour);
        return;
    }
    // Other pixel sizes are blended one at a time, which changes the low three bytes of each
    // pixel.
    for (int x = x1; x <= x2; ++x) {
        BlendRaw(x, y1, colour);
    }
}

// The source must hold count pixels in this bitmap's own pixel size, as the bytes are copied
// without conversion.
void CMemDC::WriteRow(int x, int y, const uint8_t* source, int count, bool clip) {
    MakeDeferredPixels();
    if (!m_buffer || count <= 0) {
        return;
    }
    const ViewPortRect& vp = clip ? m_viewPorts.current : m_viewPorts.whole;
    // Translated here and not in ClipRect, because the unclipped x in buffer coordinates is needed
    // below to find the place in the source.
    if (clip) {
        x += vp.originX;
        y += vp.originY;
    }
    int x1 = x, y1 = y, x2 = x + count - 1, y2 = y;
    if (vp.ClipRect(x1, y1, x2, y2, false) == 0) {
        return;
    }
    const int bytes = GetBytesPerPixel();
    // Skips the source pixels cut off on the left: with x = -3 and a left bound of 0, a 24-bit row
    // starts 9 bytes in.
    std::memcpy(PixelAt(x1, y1), source + static_cast<ptrdiff_t>(x1 - x) * bytes,
                static_cast<size_t>(x2 - x1 + 1) * bytes);
}

// Hands out the visible part of a row for direct writing; count goes in as the wanted length and
// comes back as the visible one. For bounds 0 to 9 and no origin, x = -2 with count 5 gives a
// pointer to pixel 0 and count 3. The caller has to work out for itself how many pixels were cut
// on the left. With nothing visible it gets null and 0.
uint8_t* CMemDC::GetClippedRowPointer(int x, int y, int& count) {
    MakeDeferredPixels();
    if (!m_buffer || count <= 0) {
        count = 0;
        return nullptr;
    }
    int x1 = x, y1 = y, x2 = x + count - 1, y2 = y;
    if (m_viewPorts.current.ClipRect(x1, y1, x2, y2, true) == 0) {
        count = 0;
        return nullptr;
    }
    count = x2 - x1 + 1;
    return PixelAt(x1, y1);
}

// The rectangle is clipped before the rows are laid out, so rounding and gradient are measured
// from the edges of the visible part.
void CMemDC::FillRoundRect(int x1, int y1, int x2, int y2, uint32_t colour, int radius,
                           int gradient) {
    MakeDeferredPixels();
    if (!m_buffer || m_viewPorts.current.ClipRect(x1, y1, x2, y2, true) == 0) {
        return;
    }
    const int r = radius;
    for (int y = y1; y <= y2; ++y) {
        const int k = y - y1;
        int left = x1;
        int right = x2;
        // The inset is largest on the first row, where the two terms cancel and the row starts r
        // pixels in, and it ends after r rows.
        if (k < r) {
            const int d = r - SqrtOf(PowerOf2(r) - PowerOf2(r - k));
            left += d;
            right -= d;
        }
        // In a rectangle lower than two radii a row can get both insets. If left then passes
        // right, DrawLine drops the row.
        if (y2 - y < r) {
            const int d = r - SqrtOf(PowerOf2(r) - PowerOf2(r - (y2 - y)));
            left += d;
            right -= d;
        }
        uint32_t rowColour = colour;
        if (gradient != 0) {
            // Darkens towards the bottom. With gradient 128 over 64 rows, row 32 has t = 64 and
            // factor 191, so a channel of 200 becomes 38200 >> 8 = 149. Alpha is carried over.
            const int t = (k * gradient) / (y2 - y1 + 1);
            const int factor = 255 - t;
            const auto darken = [factor](uint32_t c) {
                return static_cast<uint32_t>((static_cast<int>(c) * factor) >> 8) & 0xFF;
            };
            rowColour = (colour & kOpaque) | (darken((colour >> 16) & 0xFF) << 16) |
                        (darken((colour >> 8) & 0xFF) << 8) | darken(colour & 0xFF);
        }
        DrawLine(left, y, right, y, rowColour, false);
    }
}

void CMemDC::SolidRunClipped(int x1, int y1, int x2, int y2, uint32_t pixel) {
    // The empty and reversed runs are decided on the unclipped ends.
    if (x1 == x2 ? y2 <= y1 : x2 < x1) {
        return;
    }
    if (x1 != x2) {
        y2 = y1;
    }
    if (m_viewPorts.current.ClipRect(x1, y1, x2, y2, false) == 0) {
        return;
    }
    const int valueBytes = ValueBytes(GetBytesPerPixel());
    // One of the two ranges has length one, so this covers rows and columns alike, and a run that
    // the view port cuts down to one pixel is still drawn.
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            StorePixel(PixelAt(x, y), pixel, valueBytes);
        }
    }
}

// An opaque colour gets two passes, a translucent one only the second. The first works in buffer
// coordinates through SolidRunClipped, the second in view port coordinates through DrawLine, which
// translates and clips each run.
void CMemDC::DrawRoundRect(int x1, int y1, int x2, int y2, uint32_t colour, int radius) {
    MakeDeferredPixels();
    if (!m_buffer) {
        return;
    }
    const int r = radius;
    if ((colour & kOpaque) == kOpaque) {
        // The opaque pass: corners and sides one pixel inside the outline,
        // at the shape's real position; each run keeps to the view port.
        const ViewPortRect& vp = m_viewPorts.current;
        int a1 = x1 + vp.originX, b1 = y1 + vp.originY, a2 = x2 + vp.originX, b2 = y2 + vp.originY;
        // Copies serve for the visibility test, since ClipRect would cut a1 to b2 and move the
        // corners to the edge of the view port.
        int c1 = a1, d1 = b1, c2 = a2, d2 = b2;
        if (vp.ClipRect(c1, d1, c2, d2, false) != 0) {
            if (a1 > a2)
                std::swap(a1, a2);
            if (b1 > b2)
                std::swap(b1, b2);
            int p = SqrtOf(PowerOf2(r) - 1);
            for (int i = 1; i <= r; ++i) {
                // p is the arc height of the column before and q that of this one. Filling from q
                // to p closes the step between neighbouring columns, so the arc has no gaps where
                // it is steep.
                const int q = SqrtOf(PowerOf2(r) - PowerOf2(i));
                for (const int col : {a2 - r + i - 1, a1 + r - i}) {
                    // The extra pixel in these runs also keeps them from counting as empty where p
                    // and q are equal.
                    SolidRunClipped(col, b2 - r + q, col, b2 - r + p + 1, colour);
                    SolidRunClipped(col, b1 + r - p - 1, col, b1 + r - q, colour);
                }
                p = q;
            }
            // Top and left sides lie on the outline itself, right and bottom sides one pixel
            // inside it. Together with the second pass this makes the right and bottom edges two
            // pixels thick.
            SolidRunClipped(a1 + r, b1, a2 - r, b1, colour);
            SolidRunClipped(a2 - 1, b1 + r, a2 - 1, b2 - r, colour);
            SolidRunClipped(a1, b1 + r, a1, b2 - r, colour);
            SolidRunClipped(a1 + r, b2 - 1, a2 - r, b2 - 1, colour);
        }
    }
    int p = SqrtOf(PowerOf2(r) - 1);
    for (int i = 1; i <= r; ++i) {
        const int q = SqrtOf(PowerOf2(r) - PowerOf2(i));
        for (const int col : {x2 - r + i, x1 + r - i}) {
            DrawLine(col, y2 - r + q, col, y2 - r + p, colour, true);
            DrawLine(col, y1 + r - p, col, y1 + r - q, colour, true);
        }
        p = q;
    }
    DrawLine(x1 + r, y1, x2 - r, y1, colour, true);
    DrawLine(x2, y1 + r, x2, y2 - r, colour, true);
    DrawLine(x1, y1 + r, x1, y2 - r, colour, true);
    DrawLine(x1 + r, y2, x2 - r, y2, colour, true);
}

// Covers the view port's origin up to and including (x2, y2). A second call with the same value
// and view port restores the pixels. On 32-bit pixels the top byte of value changes the alpha byte
// too.
void CMemDC::XorRect(int x2, int y2, uint32_t value) {
    MakeDeferredPixels();
    int x1 = 0, y1 = 0;
    if (!m_buffer || m_viewPorts.current.ClipRect(x1, y1, x2, y2, true) == 0) {
        return;
    }
    const int bytes = ValueBytes(GetBytesPerPixel());
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) {
            uint8_t* p = PixelAt(x, y);
            StorePixel(p, LoadPixel(p, bytes) ^ value, bytes);
        }
    }
}

void CMemDC::DrawBitmap(const CMemDC& source, int x, int y) {
    MakeDeferredPixels();
    source.MakeDeferredPixels();
    if (!m_buffer || !source.m_buffer) {
        return;
    }
    const ViewPortRect& vp = m_viewPorts.current;
    // The unclipped position in buffer coordinates. Subtracting it from a clipped column gives the
    // source column: drawn at x = -5 with no origin, the first visible column 0 reads source
    // column 5.
    const int left = x + vp.originX;
    const int top = y + vp.originY;
    int x1 = x, y1 = y, x2 = x + source.GetWidth() - 1, y2 = y + source.GetHeight() - 1;
    // An empty source has to be refused before clipping: its right end lies left of x, and
    // ClipRect would swap the two into a range of real pixels.
    if (source.GetWidth() <= 0 || source.GetHeight() <= 0 ||
        vp.ClipRect(x1, y1, x2, y2, true) == 0) {
        return;
    }
    const int srcBytes = source.GetBytesPerPixel();
    const int dstBytes = GetBytesPerPixel();
    const int srcValue = ValueBytes(srcBytes);
    const int dstValue = ValueBytes(dstBytes);
    const bool keyed = source.HasColourKey();
    const bool alpha = source.HasAlpha();
    // Read once before anything is written, so drawing a bitmap onto itself cannot change the key
    // midway. On 32-bit pixels the comparison includes the fourth byte.
    const uint32_t key = LoadPixel(source.GetBuffer(), srcValue);
    if (!keyed && !alpha && srcBytes == dstBytes) {
        for (int row = y1; row <= y2; ++row) {
            std::memcpy(PixelAt(x1, row), source.PixelAt(x1 - left, row - top),
                        static_cast<size_t>(x2 - x1 + 1) * dstBytes);
        }
        return;
    }
    // The sizes arrive as types so that they are constants inside the loop; the arguments
    // themselves carry no data.
    const auto copyRows = [&](auto srcSize, auto dstSize) {
        constexpr int sb = decltype(srcSize)::value;
        constexpr int db = decltype(dstSize)::value;
        for (int row = y1; row <= y2; ++row) {
            const uint8_t* s = source.PixelAt(x1 - left, row - top);
            uint8_t* d = PixelAt(x1, row);
            for (int col = x1; col <= x2; ++col, s += sb, d += db) {
                const uint32_t pixel = LoadPixel(s, ValueBytes(sb));
                if (keyed && pixel == key) {
                    continue;
                }
                if (alpha) {
                    BlendBytes(d, pixel);
                } else {
                    StorePixel(d, pixel, ValueBytes(db));
                }
            }
        }
    };
    // Whole rows of a separate bitmap (drawn onto itself, the pixels are
    // taken one at a time below).
    if (alpha && !keyed && srcBytes == 4 && (dstBytes == 3 || dstBytes == 4) &&
        source.GetBuffer() != GetBuffer()) {
        const int count = x2 - x1 + 1;
        for (int row = y1; row <= y2; ++row) {
            const uint8_t* s = source.PixelAt(x1 - left, row - top);
            uint8_t* d = PixelAt(x1, row);
            if (dstBytes == 3) {
                pixelblend::AlphaRow24(s, d, count);
            } else {
                BlendAlphaRow4(s, d, count);
            }
        }
        return;
    }
    // The common pixel sizes get loops the compiler can unroll.
    using B3 = std::integral_constant<int, 3>;
    using B4 = std::integral_constant<int, 4>;
    if (srcBytes == 3 && dstBytes == 3) {
        copyRows(B3{}, B3{});
    } else if (srcBytes == 4 && dstBytes == 3) {
        copyRows(B4{}, B3{});
    } else if (srcBytes == 4 && dstBytes == 4) {
        copyRows(B4{}, B4{});
    } else {
        // The same steps as copyRows with sizes known only at run time, for the remaining
        // combinations such as 24-bit onto 32-bit.
        for (int row = y1; row <= y2; ++row) {
            const uint8_t* s = source.PixelAt(x1 - left, row - top);
            uint8_t* d = PixelAt(x1, row);
            for (int col = x1; col <= x2; ++col, s += srcBytes, d += dstBytes) {
                const uint32_t pixel = LoadPixel(s, srcValue);
                if (keyed && pixel == key) {
                    continue;
                }
                if (alpha) {
                    BlendBytes(d, pixel);
                } else {
                    StorePixel(d, pixel, dstValue);
                }
            }
        }
    }
}

// Takes the nearest source pixel at or before each position, and the destination clips pixel by
// pixel. The key comes from the buffer's first pixel, whereas the pixels are read through this
// bitmap's own view port and are 0 outside it.
void CMemDC::DrawScaled(CMemDC& destination, int x, int y, int width, int height) const {
    MakeDeferredPixels();
    if (!m_buffer || width <= 0 || height <= 0) {
        return;
    }
    const uint32_t key = ReadRaw(0, 0);
    for (int i = 0; i < height; ++i) {
        for (int j = 0; j < width; ++j) {
            // Multiplied in 64 bits so that large sizes do not overflow. From width 100 to 40,
            // column 39 reads 3900 / 40 = 97; as j stays below width, the result stays below the
            // source width.
            const int sx = static_cast<int>(static_cast<int64_t>(j) * GetWidth() / width);
            const int sy = static_cast<int>(static_cast<int64_t>(i) * GetHeight() / height);
            const uint32_t pixel = GetPixel(sx, sy, true);
            if (HasColourKey() && pixel == key) {
                continue;
            }
            if (HasAlpha()) {
                destination.BlendPixel(x + j, y + i, pixel);
            } else {
                destination.SetPixel(x + j, y + i, pixel, true);
            }
        }
    }
}

void CMemDC::Clear() {
    MakeDeferredPixels();
    if (m_buffer) {
        // Ignores the view port and clears row padding too. The length is rounded down to an even
        // number, and a byte left out this way lies in the spare space behind the last row.
        std::memset(m_buffer.get(), 0, m_bufferSize / 2 * 2);
    }
}

void CMemDC::TintHalf(uint32_t colour) {
    MakeDeferredPixels();
    int x1 = 0, y1 = 0, x2 = GetWidth() - 1, y2 = GetHeight() - 1;
    // Clipped twice: to the view port with translation, then to the bitmap without it, because the
    // first step has already moved the ends.
    if (!m_buffer || m_viewPorts.current.ClipRect(x1, y1, x2, y2, true) == 0 ||
        m_viewPorts.whole.ClipRect(x1, y1, x2, y2, false) == 0) {
        return;
    }
    const uint8_t c[3] = {static_cast<uint8_t>(colour), static_cast<uint8_t>(colour >> 8),
                          static_cast<uint8_t>(colour >> 16)};
    for (int y = y1; y <= y2; ++y) {
        uint8_t* p = PixelAt(x1, y);
        for (int x = x1; x <= x2; ++x, p += GetBytesPerPixel()) {
            for (int k = 0; k < 3; ++k) {
                // The plain average of both values, 200 and 101 giving 301 >> 1 = 150. The alpha
                // of colour has no influence, and a fourth byte in the pixel stays.
                p[k] = static_cast<uint8_t>((p[k] + c[k]) >> 1);
            }
        }
    }
}

// Expects weight from 0 to 255, the share of a. Channels 200 and 100 at weight 64 give (12800 +
// 19100) >> 8 = 124.
uint32_t MixColors(uint32_t a, uint32_t b, int weight) {
    uint32_t out = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = (a >> shift) & 0xFF;
        const int cb = (b >> shift) & 0xFF;
        out |= (static_cast<uint32_t>((ca * weight + cb * (255 - weight)) >> 8) & 0xFF) << shift;
    }
    return out;
}

uint32_t AverageColors(uint32_t a, uint32_t b) {
    uint32_t out = a & kOpaque;
    for (int shift = 0; shift < 24; shift += 8) {
        // Each channel is taken out before adding, so a sum of up to 510 cannot carry into the
        // next channel.
        out |= ((((a >> shift) & 0xFF) + ((b >> shift) & 0xFF)) >> 1) << shift;
    }
    return out;
}
