#include <glimm/glimmage.h>

#include "bench_support.h"
#include "cell_sampler.h"
#include "glyph_copy.h"
#include "glyph_factory.h"
#include "glyph_renderer.h"

#include <QElapsedTimer>
#include <QImage>
#include <cstdlib>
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

// The first copy of a text of 100 characters none of which has been rendered yet, all
// rendered before it is appended, as a copy must be where its glyphs are needed at once:
// what Execute does before its frame (BM_Tick measures frames), into a cache of its own.
void BM_FirstCopy(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    std::vector<char16_t> units;
    for (char16_t ch = u'A'; units.size() < 100; ++ch) {
        if (QChar(ch).isLetterOrNumber()) {
            units.push_back(ch);
        }
    }
    const QString text(reinterpret_cast<const QChar*>(units.data()),
                       static_cast<qsizetype>(units.size()));
    const int pitch = GlyphPitchFor(side);
    GlyphCache cache;
    for (auto _ : state) {
        GlyphRun run;
        cache = GlyphCache();
        const std::vector<TFontData> glyphs = Glyphs().renderAll(units, pitch);
        for (std::size_t i = 0; i < units.size(); ++i) {
            cache.store(units[i], glyphs[i]);
        }
        appendCopy(text, run, cache, [](char16_t) -> TFontData { std::abort(); });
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
// Making a renderer: its raster and the search for its font.
void BM_NewRenderer(benchmark::State& state)
{
    const int pitch = GlyphPitchFor(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        GlyphRenderer renderer(pitch * FontRows);
        benchmark::DoNotOptimize(&renderer);
    }
}
BENCHMARK(BM_NewRenderer)->Arg(320)->Arg(959)->Arg(2119)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_RenderGlyph)->Arg(320)->Arg(959)->Arg(2119)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstCopy)->Arg(320)->Arg(959)->Arg(2119)->Unit(benchmark::kMillisecond);

// The longest the GUI thread is held while a text of `distinct` code units, none of them
// rendered before, is first shown on a board `height` pixels high (twice as wide): its
// first step, then the slices of glyphs and the steps between them until every glyph is
// in. Reported as the time; the counters give the first step and the whole.
void BM_FirstShowBlock(benchmark::State& state)
{
    const int height = static_cast<int>(state.range(0));
    const auto distinct = static_cast<int>(state.range(1));
    // Characters no other benchmark renders, a range for each height, as the cache keeps
    // the first rendering for good.
    const char16_t first = height < 1000 ? u'\x4E00' : u'\xAC00';
    QString text;
    for (int i = 0; i < distinct; ++i) {
        text += QChar(static_cast<char16_t>(first + i));
    }
    StringList lines({text});
    lines.setTrailingLineBreak(false);
    for (auto _ : state) {
        DrivenMarquee marquee;
        marquee.resize(2 * height, height);
        marquee.show();
        marquee.setLines(&lines);
        // The window's first frame makes its buffers, whatever the text: not counted.
        benchmark::DoNotOptimize(marquee.grab());
        FontList().clear();
        double longest = 0;
        double sinceStep = 0;
        QElapsedTimer clock;
        const auto held = [&](auto&& work) {
            clock.start();
            work();
            const double seconds = static_cast<double>(clock.nsecsElapsed()) / 1e9;
            longest = std::max(longest, seconds);
            sinceStep += seconds;
            return seconds;
        };
        const auto step = [&] {
            marquee.TimerOnTime();
            marquee.repaint();
        };
        QElapsedTimer whole;
        whole.start();
        state.counters["first_step_ms"] = held(step) * 1e3;
        int slices = 0;
        double longestSlice = 0;
        double longestStep = 0;
        while (Glyphs().hasPending()) {
            longestSlice = std::max(
                longestSlice, held([] { Glyphs().renderSlice(FontList(), FontCache()); }));
            ++slices;
            // A step is due every TickInterval; the event loop runs it between slices.
            if (sinceStep * 1e3 >= TGlimmage::TickInterval) {
                sinceStep = 0;
                longestStep = std::max(longestStep, held(step));
            }
        }
        state.counters["longest_slice_ms"] = longestSlice * 1e3;
        state.counters["longest_later_step_ms"] = longestStep * 1e3;
        state.SetIterationTime(longest);
        state.counters["slices"] = slices;
        state.counters["whole_s"] = static_cast<double>(whole.nsecsElapsed()) / 1e9;
    }
    FontList().clear();
}
BENCHMARK(BM_FirstShowBlock)
    ->Args({959, 10000})
    ->Args({2119, 10000})
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace glimm::bench
