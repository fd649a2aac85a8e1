// Appending a 10,000-character text to a read-only rich-text view, beside
// laying the same text out once more in a view that already holds it, so
// that the ratio says what appending costs over a single layout pass.
#include "ui/CRootWin.h"
#include "ui/CRtfEdit.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

constexpr int kCharacters = 10000;
constexpr int kLineEvery = 80;

ZENTO_CString MakeText() {
    std::u16string text;
    const std::u16string words = u"Привет, how are you doing today? ";
    for (int i = 0; i < kCharacters; ++i) {
        text += i % kLineEvery == kLineEvery - 1 ? u'\n' : words[i % words.size()];
    }
    return ZENTO_CString(text);
}

class HistoryView {
public:
    HistoryView() {
        m_root.Create();
        m_root.BuildContent(240, 320);
        m_view = new CRtfEdit(1);
        m_view->SetWidth(240);
        m_view->SetHeight(320);
        m_view->SetEditable(false);
        m_root.AddChild(m_view);
    }
    CRtfEdit& View() { return *m_view; }

private:
    CRootWin m_root;
    CRtfEdit* m_view;
};

// The baseline: one layout pass over the whole text, already in the view.
void BM_LayoutOnce(benchmark::State& state) {
    HistoryView history;
    history.View().AppendText(MakeText(), 0xFF000000, nullptr);
    for (auto _ : state) {
        history.View().LayoutFrom(nullptr, true);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCharacters);
}
BENCHMARK(BM_LayoutOnce)->Unit(benchmark::kMillisecond);

void BM_AppendToReadOnlyView(benchmark::State& state) {
    HistoryView history;
    const ZENTO_CString text = MakeText();
    for (auto _ : state) {
        state.PauseTiming();
        history.View().Clear();
        state.ResumeTiming();
        history.View().AppendText(text, 0xFF000000, nullptr);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCharacters);
}
BENCHMARK(BM_AppendToReadOnlyView)->Unit(benchmark::kMillisecond);

}  // namespace
