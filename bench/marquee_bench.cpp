#include <glimm/glimmage.h>

#include "bench_support.h"
#include "cell_sampler.h"
#include "glyph_copy.h"
#include "glyph_renderer.h"

#include <QImage>
#include <malloc.h>

namespace glimm::bench {
namespace {

// A marquee whose animation step the benchmark drives itself.
class DrivenMarquee : public TGlimmage {
public:
    using TGlimmage::TimerOnTime;
};

// The floor of a frame: filling a w × h image once.
void BM_FillFrame(benchmark::State& state)
{
    QImage frame(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                 QImage::Format_RGB32);
    for (auto _ : state) {
        frame.fill(0xFF808080);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_FillFrame)
    ->Args({624, 320})
    ->Args({1920, 959})
    ->Args({3840, 2119})
    ->Unit(benchmark::kMicrosecond);

// One animation step with the run in steady state, and the synchronous repaint that puts
// its frame on screen.
void BM_Tick(benchmark::State& state)
{
    const QString text = sentenceOfLength(state.range(2));
    StringList lines({text});
    lines.setTrailingLineBreak(false);
    DrivenMarquee marquee;
    marquee.resize(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    marquee.show();
    marquee.setLines(&lines);
    FontList().clear();
    // Steady state: past the first copy and the refill that follows it.
    marquee.TimerOnTime();
    while (FontList().count() <= text.size()) {
        marquee.TimerOnTime();
    }
    for (auto _ : state) {
        marquee.TimerOnTime();
        marquee.repaint();
    }
    FontList().clear();
}
BENCHMARK(BM_Tick)
    ->ArgsProduct({{624}, {320}, {10, 1000000}})
    ->ArgsProduct({{1920}, {959}, {10, 1000000}})
    ->ArgsProduct({{3840}, {2119}, {10, 1000000}})
    ->Unit(benchmark::kMicrosecond);

// What a cached glyph costs in bytes: its matrix on the heap, with the allocator's own
// bookkeeping, and its slot in the cache.
double bytesPerCachedGlyph(const GlyphCache& cache, const QString& text)
{
    constexpr int copies = 1000;
    std::vector<TFontData> made;
    made.reserve(copies);
    TFontData::Cells cells;
    const TFontData& sample = cache[text.front().unicode()];
    for (int column = 0; column < FontCols; ++column) {
        for (int row = 0; row < FontRows; ++row) {
            cells[column * FontRows + row] = sample.cell(column, row);
        }
    }
    const std::size_t before = mallinfo2().uordblks;
    for (int i = 0; i < copies; ++i) {
        made.emplace_back(cells);
    }
    const std::size_t after = mallinfo2().uordblks;
    return static_cast<double>(after - before) / copies + sizeof(TFontData);
}

// The first copy of a text of 100 characters none of which has been rendered yet: what
// Execute does before its frame (BM_Tick measures frames), into a cache of its own.
void BM_FirstCopy(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    QString text;
    for (char16_t ch = u'A'; text.size() < 100; ++ch) {
        if (QChar(ch).isLetterOrNumber()) {
            text += QChar(ch);
        }
    }
    const int pitch = GlyphPitchFor(side);
    GlyphCache cache;
    for (auto _ : state) {
        GlyphRun run;
        cache = GlyphCache();
        GlyphRenderer renderer(pitch * FontRows);
        appendCopy(text, run, cache, [&](char16_t codeUnit) {
            return SampleCells(renderer.render(codeUnit), pitch);
        });
        benchmark::DoNotOptimize(run.count());
    }
    state.counters["bytes_per_glyph"] = bytesPerCachedGlyph(cache, text);
}

// Rendering one new glyph, without sampling it: the other half of a first copy.
void BM_RenderGlyph(benchmark::State& state)
{
    const int pitch = GlyphPitchFor(static_cast<int>(state.range(0)));
    GlyphRenderer renderer(pitch * FontRows);
    char16_t ch = u'A';
    for (auto _ : state) {
        benchmark::DoNotOptimize(renderer.render(ch).constBits());
        ch = ch == u'Z' ? u'A' : ch + 1;
    }
}
BENCHMARK(BM_RenderGlyph)->Arg(320)->Arg(959)->Arg(2119)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstCopy)->Arg(320)->Arg(959)->Arg(2119)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace glimm::bench
