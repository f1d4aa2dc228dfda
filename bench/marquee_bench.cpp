#include <glimm/glimmage.h>

#include "bench_support.h"
#include "glyphs/cell_sampler.h"
#include "glyphs/glyph_copy.h"
#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_renderer.h"
#include "timed_application.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRandomGenerator>
#include <QThread>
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
    // Steady state: past the first copy and the refill that follows it, all of it in.
    marquee.TimerOnTime();
    while (FontList().count() <= text.size() || Glyphs().hasComing()) {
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

// What a cached glyph costs in bytes: its matrix and its shape on the heap, with the
// allocator's own bookkeeping, and its slot in the cache.
double bytesPerCachedGlyph(const GlyphCache& cache, const QString& text)
{
    constexpr int copies = 1000;
    std::vector<Glyph> made;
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
        made.emplace_back(TFontData(cells));
    }
    const std::size_t after = mallinfo2().uordblks;
    return static_cast<double>(after - before) / copies + sizeof(Glyph);
}

// `count` letters no benchmark has shown yet, from `first` on: the cache keeps the first
// rendering of a character for good. Moves `first` past them.
QString freshLetters(char32_t& first, int count)
{
    QString text;
    for (; count > 0; ++first) {
        if (QChar::isLetter(first) && !QChar::requiresSurrogates(first) &&
            FontCache()[static_cast<char16_t>(first)].isNull()) {
            text += QChar(static_cast<char16_t>(first));
            --count;
        }
    }
    return text;
}

// Where each benchmark's fresh letters start: CJK ideographs, twenty thousand of them.
char32_t nextIdeograph = 0x4E00;

// The first copy of a text of 100 letters none of which has been rendered yet, on a board
// side pixels high and twice as wide: how long Execute holds the GUI thread before its
// frame is out. Only the glyphs on the board are rendered here; the workers do the rest.
void BM_FirstCopy(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    DrivenMarquee marquee;
    marquee.resize(2 * side, side);
    marquee.show();
    benchmark::DoNotOptimize(marquee.grab());
    StringList lines;
    lines.setTrailingLineBreak(false);
    marquee.setLines(&lines);
    for (auto _ : state) {
        state.PauseTiming();
        FontList().clear();
        lines.setLines({freshLetters(nextIdeograph, 100)});
        state.ResumeTiming();
        marquee.Execute();
        marquee.repaint();
    }
    marquee.setEnabled(false);
    while (Glyphs().hasPending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    // Idle workers let go of their rasters on their own time: let them, before the heap is
    // measured.
    QThread::msleep(200);
    state.counters["bytes_per_glyph"] = bytesPerCachedGlyph(FontCache(), lines.Text());
    FontList().clear();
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

BENCHMARK(BM_FirstCopy)
    ->Arg(320)
    ->Arg(959)
    ->Arg(2119)
    ->Iterations(20)
    ->Unit(benchmark::kMillisecond);

// The longest the GUI thread is held by one event while `text`, none of it rendered
// before, is first shown on a running board `height` pixels high (twice as wide).
// Reported as the time; whole_s is how long until every glyph is in.
void firstShowBlock(benchmark::State& state, int height, const QString& text)
{
    StringList lines({text});
    lines.setTrailingLineBreak(false);
    DrivenMarquee marquee;
    marquee.resize(2 * height, height);
    marquee.show();
    // The window's first frame makes its buffers, whatever the text: not counted.
    benchmark::DoNotOptimize(marquee.grab());
    FontList().clear();
    marquee.setLines(&lines);
    QElapsedTimer whole;
    whole.start();
    TimedApplication::instance().takeLongestNs();
    marquee.setEnabled(true);
    // The real animation runs while the glyphs come in, as in the program.
    while (FontList().count() == 0 || Glyphs().hasPending()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    state.SetIterationTime(static_cast<double>(TimedApplication::instance().takeLongestNs()) / 1e9);
    state.counters["whole_s"] = static_cast<double>(whole.nsecsElapsed()) / 1e9;
    state.counters["glyphs"] = static_cast<double>(FontList().count());
    marquee.setEnabled(false);
    FontList().clear();
}

// The first 3,000 letters from U+00A0 on (Latin, Greek, Cyrillic, Armenian, Hebrew,
// Arabic, the Indic scripts and more, each script's face first opened now), one code unit
// each, as the board has always met them.
void BM_FirstShowBlock(benchmark::State& state)
{
    const int height = static_cast<int>(state.range(0));
    // Each height its own letters: the cache keeps the first rendering for good.
    static char32_t nextLetter = 0xA0;
    for (auto _ : state) {
        firstShowBlock(state, height, freshLetters(nextLetter, 3000));
    }
}

// What a cached cluster costs in bytes: its entry in the cache, the text of its key, and
// its matrix, kept once for every cluster that comes out the same, with the allocator's
// bookkeeping. The glyphs are rendered at one pixel a cell, which makes the same matrices
// as any other pitch does, only sooner.
// `counted` has what the cache's own count gives, which its budget is held to.
double bytesPerCachedCluster(const QString& text, double& counted)
{
    std::vector<GlyphKey> keys = GlyphKeysOf(text, false);
    std::erase_if(keys, [](const GlyphKey& key) { return key.isCodeUnit(); });
    GlyphRenderer renderer(FontRows);
    std::vector<Glyph> glyphs;
    for (const GlyphKey& key : keys) {
        glyphs.push_back(renderer.glyph(key));
    }
    const auto matrixOf = [](const TFontData& cells) {
        TFontData::Cells copy;
        for (int column = 0; column < FontCols; ++column) {
            for (int row = 0; row < FontRows; ++row) {
                copy[column * FontRows + row] = cells.cell(column, row);
            }
        }
        return TFontData(copy);
    };
    GlyphCache cache;
    const std::size_t before = mallinfo2().uordblks;
    // Each its own key and matrix, as a copy of the text and a worker hand them over.
    std::vector<GlyphKey> ownKeys;
    ownKeys.reserve(keys.size());
    for (const GlyphKey& key : keys) {
        ClusterKey own = *key.cluster;
        own.context = QString(own.context.constData(), own.context.size());
        ownKeys.push_back({key.codeUnit, std::make_shared<ClusterKey>(std::move(own))});
    }
    for (std::size_t i = 0; i < glyphs.size(); ++i) {
        std::vector<TFontData> pieces;
        for (int piece = 0; piece < glyphs[i].pieceCount(); ++piece) {
            pieces.push_back(matrixOf(glyphs[i].piece(piece)));
        }
        cache.store(ownKeys[i], Glyph(std::move(pieces), glyphs[i].advance()));
    }
    const std::size_t count = ownKeys.size();
    // What the cache holds once the worker's copies and the keys of the copy have gone.
    ownKeys.clear();
    ownKeys.shrink_to_fit();
    const std::size_t after = mallinfo2().uordblks;
    counted = static_cast<double>(cache.bytes()) / static_cast<double>(count);
    return (static_cast<double>(after) - static_cast<double>(before)) / static_cast<double>(count);
}

void BM_FirstShowBlockShaped(benchmark::State& state)
{
    const int height = static_cast<int>(state.range(0));
    for (auto _ : state) {
        firstShowBlock(state, height, shapedWords(3000, static_cast<quint32>(height)));
    }
    double counted = 0;
    state.counters["bytes_per_cluster"] = bytesPerCachedCluster(shapedWords(3000, 1), counted);
    state.counters["counted_per_cluster"] = counted;
}
BENCHMARK(BM_FirstShowBlockShaped)
    ->Arg(959)
    ->Arg(2119)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK(BM_FirstShowBlock)
    ->Arg(959)
    ->Arg(2119)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace glimm::bench
