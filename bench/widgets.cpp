// A full repaint of a widget tree into the back buffer of a 480x640 window,
// beside a plain copy of one frame of it, so that the ratio is what is read.
#include "ui/CRootWin.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int kWidth = 480;
constexpr int kHeight = 640;
constexpr int kWidgets = 200;
constexpr size_t kFrameBytes = static_cast<size_t>(kWidth) * kHeight * 3;

// The baseline: copying one 24-bit frame of the window.
void BM_FrameMemcpy(benchmark::State& state) {
    std::vector<uint8_t> from(kFrameBytes, 0x5A), to(kFrameBytes);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kFrameBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_FrameMemcpy);

// 200 plain widgets: a full-screen background, then rows of ten boxes (40 x
// 28, rounded, opaque) in ten panels of twenty, the last of every five boxes
// translucent so that blending is part of the work.
void BuildTree(CRootWin& root) {
    CWidget* screen = new CWidget;
    screen->SetWidth(kWidth);
    screen->SetHeight(kHeight);
    screen->SetBackgroundMode(2);
    screen->SetBackgroundColor(0xFFFFFFFF);
    root.AddChild(screen);
    int made = 1;
    for (int p = 0; made < kWidgets; ++p) {
        CWidget* panel = new CWidget;
        panel->SetY(p * 64);
        panel->SetWidth(kWidth);
        panel->SetHeight(62);
        screen->AddChild(panel);
        ++made;
        for (int i = 0; i < 20 && made < kWidgets; ++i, ++made) {
            CWidget* box = new CWidget;
            box->SetX((i % 10) * 48);
            box->SetY((i / 10) * 31);
            box->SetWidth(40);
            box->SetHeight(28);
            box->SetCornerRadius(4);
            box->SetBackgroundMode(2);
            box->SetBackgroundColor(i % 5 == 4 ? 0x80195CAC : 0xFF195CAC);
            panel->AddChild(box);
        }
    }
}

void BM_FullRepaint200Widgets(benchmark::State& state) {
    CRootWin root;
    root.Create();
    root.BuildContent(kWidth, kHeight);
    BuildTree(root);
    for (auto _ : state) {
        root.Invalidate();
        root.PaintDirty();
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_FullRepaint200Widgets);

}  // namespace
