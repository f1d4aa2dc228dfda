#include "bench_support.h"
#include "glyphs/cell_sampler.h"
#include "glyphs/glyph_copy.h"
#include "glyphs/glyph_keys.h"

#include <QImage>
#include <malloc.h>

namespace glimm::bench {
namespace {

// A raster like a rendered glyph: grey ground with a white block.
QImage glyphLikeRaster(int side)
{
    QImage raster(side, side, QImage::Format_RGB32);
    raster.fill(0xFF808080);
    for (int y = side / 4; y < side * 3 / 4; ++y) {
        auto* line = reinterpret_cast<QRgb*>(raster.scanLine(y));
        for (int x = side / 3; x < side * 2 / 3; ++x) {
            line[x] = 0xFFFFFFFF;
        }
    }
    return raster;
}

// The floor for sampling: one plain pass that sums the three channels of every pixel,
// as tightly as the sampler sums them (red and blue in one word, 256 pixels at a time).
void BM_ReadRaster(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const QImage raster = glyphLikeRaster(side);
    for (auto _ : state) {
        std::uint64_t redBlue = 0;
        std::uint64_t green = 0;
        for (int y = 0; y < side; ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(raster.constScanLine(y));
            for (int first = 0; first < side; first += 256) {
                std::uint32_t chunkRedBlue = 0;
                std::uint32_t chunkGreen = 0;
                for (int x = first; x < std::min(side, first + 256); ++x) {
                    chunkRedBlue += line[x] & 0x00FF00FF;
                    chunkGreen += line[x] & 0x0000FF00;
                }
                redBlue += chunkRedBlue;
                green += chunkGreen;
            }
        }
        benchmark::DoNotOptimize(redBlue);
        benchmark::DoNotOptimize(green);
    }
    reportTimePer(state, "per_pixel", double(side) * side);
}
BENCHMARK(BM_ReadRaster)->Arg(320)->Arg(960)->Arg(2000);

void BM_Sample(benchmark::State& state)
{
    const int side = static_cast<int>(state.range(0));
    const QImage raster = glyphLikeRaster(side);
    for (auto _ : state) {
        benchmark::DoNotOptimize(SampleCells(raster, side / FontRows));
    }
    reportTimePer(state, "per_pixel", double(side) * side);
}
BENCHMARK(BM_Sample)->Arg(320)->Arg(960)->Arg(2000);

// One animation step over a run that stays the same length: records that leave on the
// left are replaced at the right, as the marquee's refill does.
void BM_Advance(benchmark::State& state)
{
    const auto records = state.range(0);
    const TFontData glyph = letterGlyph();
    GlyphRun run;
    for (qsizetype i = 0; i < records; ++i) {
        run.append(glyph);
    }
    for (auto _ : state) {
        run.advance();
        while (run.count() < records) {
            run.append(glyph);
        }
    }
    reportTimePer(state, "per_record", double(records));
}
BENCHMARK(BM_Advance)->Arg(10)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

// Appending one copy of a text whose glyphs are all cached. The run's heap use per record
// (list slot and record, the shared matrices aside) is reported as bytes_per_record.
void BM_Place(benchmark::State& state)
{
    const auto length = state.range(0);
    const QString text = sentenceOfLength(length);
    GlyphCache cache;
    for (const QChar ch : text) {
        cache.store(ch.unicode(), letterGlyph());
    }
    const auto noRendering = [](const GlyphKey&) -> Glyph { std::abort(); };
    // One glyph a letter: the text's glyphs are worked out once, as a marquee does.
    const std::vector<GlyphKey> glyphs = GlyphKeysOf(text, false);

    GlyphRun run;
    const auto heapBefore = mallinfo2().uordblks;
    appendCopy(glyphs, run, cache, noRendering);
    state.counters["bytes_per_record"] = double(mallinfo2().uordblks - heapBefore) / double(length);

    // Copies go on appending to one run, as on the sign board; it is emptied, untimed, only
    // now and then, so that its size stays bounded.
    constexpr qsizetype mostRecords = 4'000'000;
    for (auto _ : state) {
        appendCopy(glyphs, run, cache, noRendering);
        if (run.count() > mostRecords) {
            state.PauseTiming();
            run.clear();
            state.ResumeTiming();
        }
    }
    reportTimePer(state, "per_record", double(length));
}
BENCHMARK(BM_Place)->Arg(10)->Arg(1000)->Arg(1000000)->Unit(benchmark::kMicrosecond);

} // namespace
} // namespace glimm::bench
