#pragma once
// A bitmap in plain memory with a stack of clipping view ports. Every widget
// paints into one of these; images and rendered texts are these too and are
// copied into it. All drawing is integer work on the buffer.
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/PixelMemory.h"

class CMemoryArena;

// Frees its own pixels only; pixels from an arena belong to the arena.
struct PixelBufferDeleter {
    bool owned = true;
    size_t size = 0;
    void operator()(uint8_t* p) const {
        if (owned) {
            platform::FreePixelMemory(p, size);
        }
    }
};

// Colours are 0xAARRGGBB; a pixel is stored blue, green, red (and alpha).
struct BitmapFormat {
    int32_t width = 0;
    int32_t height = 0;
    int32_t bitsPerPixel = 24;
    int32_t alignment = 4;   // row alignment in bytes
    bool colourKey = false;  // skip pixels equal to the top-left one when drawn
    bool alpha = false;      // blend each pixel with its own alpha when drawn
    int32_t stride = 0;
};

// A clipping rectangle with a translation. Bounds are inclusive buffer pixels.
struct ViewPortRect {
    int32_t originX = 0;
    int32_t originY = 0;
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = -1;
    int32_t bottom = -1;

    // Orders the corners and clips them to the bounds; 0 when nothing is left.
    int ClipRect(int& x1, int& y1, int& x2, int& y2, bool translate) const;
    bool ContainsPoint(int& x, int& y, bool translate) const;
};

class CMemDC {
public:
    class CViewPortManager {
    public:
        virtual ~CViewPortManager() = default;
        virtual bool PushViewPort(int originX, int originY, int left, int top, int right,
                                  int bottom, bool intersect);
        virtual ViewPortRect PopViewPort();

        ViewPortRect current;
        ViewPortRect whole;
        std::vector<ViewPortRect> saved;
    };

    CMemDC() = default;
    virtual ~CMemDC();
    CMemDC(const CMemDC&) = delete;
    CMemDC& operator=(const CMemDC&) = delete;

    virtual int Create(const BitmapFormat& format);
    virtual int Free();
    // A new size in the same format: the pixels both sizes have stay where
    // they are, the new ones are zero. Not for a surface on an arena.
    int Resize(int width, int height);
    virtual void DrawBitmap(const CMemDC& source, int x, int y);
    virtual void DrawScaled(CMemDC& destination, int x, int y, int width, int height) const;
    virtual void Clear();
    virtual void TintHalf(uint32_t colour);

    bool PushViewPort(int originX, int originY, int left, int top, int right, int bottom,
                      bool intersect) {
        return m_viewPorts.PushViewPort(originX, originY, left, top, right, bottom, intersect);
    }
    ViewPortRect PopViewPort() { return m_viewPorts.PopViewPort(); }
    const ViewPortRect& GetViewPort() const { return m_viewPorts.current; }
    size_t GetViewPortDepth() const { return m_viewPorts.saved.size(); }

    uint32_t GetPixel(int x, int y, bool translate) const;
    void SetPixel(int x, int y, uint32_t pixel, bool translate);
    void BlendPixel(int x, int y, uint32_t colour);
    void DrawSolidLine(int x1, int y1, int x2, int y2, uint32_t pixel, bool clip);
    void DrawLine(int x1, int y1, int x2, int y2, uint32_t colour, bool clip);
    void WriteRow(int x, int y, const uint8_t* source, int count, bool clip);
    uint8_t* GetClippedRowPointer(int x, int y, int& count);
    void FillRoundRect(int x1, int y1, int x2, int y2, uint32_t colour, int radius, int gradient);
    void DrawRoundRect(int x1, int y1, int x2, int y2, uint32_t colour, int radius);
    void XorRect(int x2, int y2, uint32_t value);

    int GetWidth() const { return m_format.width; }
    int GetHeight() const { return m_format.height; }
    int GetBitsPerPixel() const { return m_format.bitsPerPixel; }
    int GetBytesPerPixel() const { return m_format.bitsPerPixel / 8; }
    int GetStride() const { return m_format.stride; }
    const BitmapFormat& GetFormat() const { return m_format; }
    bool HasColourKey() const { return m_format.colourKey; }
    bool HasAlpha() const { return m_format.alpha; }
    void SetColourKey(bool on) { m_format.colourKey = on; }
    void SetAlpha(bool on) { m_format.alpha = on; }
    uint8_t* GetBuffer() {
        MakeDeferredPixels();
        return m_buffer.get();
    }
    const uint8_t* GetBuffer() const {
        MakeDeferredPixels();
        return m_buffer.get();
    }
    size_t GetBufferSize() const {
        MakeDeferredPixels();
        return m_bufferSize;
    }
    // A surface with an arena takes its pixels from it and never frees them.
    void SetArena(CMemoryArena* arena) { m_arena = arena; }
    CMemoryArena* GetArena() const { return m_arena; }

protected:
    // A surface may know its format before it has pixels (a skin image is
    // decoded when first drawn): every use of the pixels makes them first.
    void MakeDeferredPixels() const {
        if (m_pixelsDeferred) {
            const_cast<CMemDC*>(this)->MakePixels();
        }
    }
    // Fills the buffer of a surface whose pixels were deferred.
    virtual void MakePixels() { m_pixelsDeferred = false; }

    // Raw pixel access in buffer coordinates; callers have clipped already.
    uint8_t* PixelAt(int x, int y) {
        return m_buffer.get() + static_cast<ptrdiff_t>(y) * m_format.stride +
               x * GetBytesPerPixel();
    }
    const uint8_t* PixelAt(int x, int y) const {
        return m_buffer.get() + static_cast<ptrdiff_t>(y) * m_format.stride +
               x * GetBytesPerPixel();
    }
    bool InsideBitmap(int x, int y) const {
        return x >= 0 && y >= 0 && x < m_format.width && y < m_format.height;
    }
    uint32_t ReadRaw(int x, int y) const;
    void WriteRaw(int x, int y, uint32_t pixel);
    void BlendRaw(int x, int y, uint32_t colour);
    bool StayInsideBitmap(int& x1, int& y1, int& x2, int& y2) const;
    // A solid run in buffer coordinates that keeps to the view port.
    void SolidRunClipped(int x1, int y1, int x2, int y2, uint32_t pixel);

    CViewPortManager m_viewPorts;
    BitmapFormat m_format;
    std::unique_ptr<uint8_t[], PixelBufferDeleter> m_buffer;
    size_t m_bufferSize = 0;
    CMemoryArena* m_arena = nullptr;
    bool m_pixelsDeferred = false;
};

// Per channel (a * weight + b * (255 - weight)) >> 8, alpha 0.
uint32_t MixColors(uint32_t a, uint32_t b, int weight);
// Per channel (a + b) >> 1, keeping a's alpha.
uint32_t AverageColors(uint32_t a, uint32_t b);
