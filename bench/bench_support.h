#pragma once

#include <glimm/cell_matrix.h>

#include <QString>
#include <benchmark/benchmark.h>

namespace glimm::bench {

// Reports the time per item (a record, a pixel) as a counter next to the time per iteration.
inline void reportTimePer(benchmark::State& state, const char* name, double itemsPerIteration)
{
    state.counters[name] =
        benchmark::Counter(itemsPerIteration, benchmark::Counter::kIsIterationInvariantRate |
                                                  benchmark::Counter::kInvert);
}

// A glyph as wide as a typical letter: lit columns 2 to 11.
inline TFontData letterGlyph()
{
    TFontData::Cells cells;
    cells.fill(DimCell);
    for (int column = 2; column <= 11; ++column) {
        for (int row = 8; row < 28; ++row) {
            cells[column * FontRows + row] = LitCell;
        }
    }
    return TFontData(cells);
}

// A text of `length` code units cycling through a short sentence.
inline QString sentenceOfLength(qsizetype length)
{
    static const QString sentence = QStringLiteral("Glimm shows a text as a sign board. ");
    QString text;
    text.reserve(length);
    while (text.size() < length) {
        text += sentence.left(length - text.size());
    }
    return text;
}

} // namespace glimm::bench
