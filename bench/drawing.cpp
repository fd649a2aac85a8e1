// Drawing into the back buffer, each beside a plain copy of the frame it
// draws into, timed in interleaved pairs, so that the ratio (ratio_to_memcpy,
// the median over the pairs), not the absolute time, is what is read.
#include "ui/CMemDC.h"
#include "ui/CTextFont.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "bench/Paired.h"

namespace {

constexpr int kPairs = 31;

// A memcpy of the whole destination frame: the baseline of every drawing.
class FrameCopy {
public:
    explicit FrameCopy(const CMemDC& frame)
        : m_from(static_cast<size_t>(frame.GetStride()) * frame.GetHeight(), 0x5A),
          m_to(m_from.size()) {}
    void operator()() {
        std::memcpy(m_to.data(), m_from.data(), m_from.size());
        benchmark::DoNotOptimize(m_to.data());
        benchmark::ClobberMemory();
    }

private:
    std::vector<uint8_t> m_from;
    std::vector<uint8_t> m_to;
};

// The most a translucent fill or a bitmap with its own alpha may cost, in
// frame copies.
constexpr double kAlphaGoal = 5.0;

// The operation against the frame copy, a few calls per batch; the median
// ratio.
template <typename Draw>
double AgainstFrameCopy(benchmark::State& state, const CMemDC& frame, Draw draw) {
    FrameCopy copy(frame);
    const int calls = frame.GetWidth() * frame.GetHeight() > 100000 ? 4 : 16;
    const double ratio = bench::RunPairs(state, "memcpy", calls, draw, copy);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * calls * frame.GetStride() *
                            frame.GetHeight());
    return ratio;
}

void MakeSurface(CMemDC& dc, int w, int h, int bits = 24) {
    BitmapFormat f;
    f.width = w;
    f.height = h;
    f.bitsPerPixel = bits;
    dc.Create(f);
    dc.Clear();
}

// The baseline: copying as many bytes as the operation touches.
void BM_Memcpy(benchmark::State& state) {
    const size_t bytes = static_cast<size_t>(state.range(0)) * state.range(1) * state.range(2) / 8;
    std::vector<uint8_t> from(bytes, 0x5A), to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * bytes);
}

void BM_FillOpaque(benchmark::State& state) {
    CMemDC dc;
    MakeSurface(dc, state.range(0), state.range(1));
    AgainstFrameCopy(state, dc, [&] {
        dc.FillRoundRect(0, 0, dc.GetWidth() - 1, dc.GetHeight() - 1, 0xFF195CAC, 0, 0);
        benchmark::ClobberMemory();
    });
}

void BM_FillAlphaBlend(benchmark::State& state) {
    CMemDC dc;
    MakeSurface(dc, state.range(0), state.range(1));
    const double ratio = AgainstFrameCopy(state, dc, [&] {
        dc.FillRoundRect(0, 0, dc.GetWidth() - 1, dc.GetHeight() - 1, 0x80195CAC, 4, 0);
        benchmark::ClobberMemory();
    });
    bench::LabelGoal(state, ratio, kAlphaGoal);
}

void BM_DrawBitmapKeyed(benchmark::State& state) {
    CMemDC dc, src;
    MakeSurface(dc, state.range(0), state.range(1));
    MakeSurface(src, state.range(0), state.range(1));
    src.FillRoundRect(8, 8, src.GetWidth() - 9, src.GetHeight() - 9, 0xFFFFCC00, 8, 0);
    src.SetColourKey(true);
    AgainstFrameCopy(state, dc, [&] {
        dc.DrawBitmap(src, 0, 0);
        benchmark::ClobberMemory();
    });
}

// A 32-bit bitmap with per-pixel alpha over the frame; the alpha varies
// across the bitmap, as in anti-aliased skin parts.
void BM_DrawBitmapAlpha(benchmark::State& state) {
    CMemDC dc, src;
    MakeSurface(dc, state.range(0), state.range(1));
    MakeSurface(src, state.range(0), state.range(1), 32);
    src.FillRoundRect(0, 0, src.GetWidth() - 1, src.GetHeight() - 1, 0xFF8040C0, 0, 0);
    for (int y = 0; y < src.GetHeight(); ++y) {
        uint8_t* row = src.GetBuffer() + static_cast<size_t>(y) * src.GetStride();
        for (int x = 0; x < src.GetWidth(); ++x) {
            row[x * 4 + 3] = static_cast<uint8_t>(x + y);
        }
    }
    src.SetAlpha(true);
    const double ratio = AgainstFrameCopy(state, dc, [&] {
        dc.DrawBitmap(src, 0, 0);
        benchmark::ClobberMemory();
    });
    bench::LabelGoal(state, ratio, kAlphaGoal);
}

void Screens(benchmark::internal::Benchmark* b) {
    b->Args({240, 320, 24})->Args({480, 640, 24})->UseManualTime()->Iterations(kPairs);
}

BENCHMARK(BM_Memcpy)
    ->Args({240, 320, 24})
    ->Args({480, 640, 24})
    ->Args({240, 320, 32})
    ->Args({480, 640, 32});
BENCHMARK(BM_FillOpaque)->Apply(Screens);
BENCHMARK(BM_FillAlphaBlend)->Apply(Screens);
BENCHMARK(BM_DrawBitmapKeyed)->Apply(Screens);
BENCHMARK(BM_DrawBitmapAlpha)->Apply(Screens);

const ZENTO_CString& HundredCharacters() {
    static const ZENTO_CString text = [] {
        ZENTO_CString t;
        while (t.GetLength() < 100) {
            t += u"Привет, как дела? ";
        }
        t.Truncate(100);
        return t;
    }();
    return text;
}

void BM_RenderText100(benchmark::State& state) {
    CTextFont& font = GetDefaultFont();
    CTextBmp text;
    text.RenderText(HundredCharacters(), 0xFF000000, &font, 0xFFFFFFFF);  // glyphs cached
    for (auto _ : state) {
        text.RenderText(HundredCharacters(), 0xFF000000, &font, 0xFFFFFFFF);
        benchmark::ClobberMemory();
    }
    state.counters["bytes"] = static_cast<double>(text.GetStride()) * text.GetHeight();
}
BENCHMARK(BM_RenderText100);

// The baseline for the text: copying the rendered surface's bytes.
void BM_RenderText100_Memcpy(benchmark::State& state) {
    CTextBmp text;
    text.RenderText(HundredCharacters(), 0xFF000000, &GetDefaultFont(), 0xFFFFFFFF);
    const size_t bytes = static_cast<size_t>(text.GetStride()) * text.GetHeight();
    std::vector<uint8_t> to(bytes);
    for (auto _ : state) {
        std::memcpy(to.data(), text.GetBuffer(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RenderText100_Memcpy);

}  // namespace
