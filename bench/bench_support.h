#pragma once

#include <glimm/cell_matrix.h>

#include <QRandomGenerator>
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

// Words of joined and Indic scripts, `clusters` grapheme clusters in all, never shown
// before: Arabic letters that join, Devanagari and Bengali consonants with vowel signs
// and conjuncts, and Tamil, each word shaped in context. `seed` makes other words.
inline QString shapedWords(int clusters, quint32 seed)
{
    struct Script {
        char16_t firstLetter;
        int letters;
        char16_t firstSign;
        int signs;
        char16_t virama;
    };
    static constexpr Script scripts[] = {
        {0x0628, 19, 0x064E, 3, 0},       // Arabic: letters and short vowels
        {0x0915, 36, 0x093E, 15, 0x094D}, // Devanagari
        {0x0995, 34, 0x09BE, 9, 0x09CD},  // Bengali
        {0x0B95, 35, 0x0BBE, 10, 0x0BCD}, // Tamil
    };
    QRandomGenerator random(seed);
    QString text;
    int made = 0;
    while (made < clusters) {
        const Script& script = scripts[random.bounded(4)];
        const int length = 3 + static_cast<int>(random.bounded(4));
        for (int i = 0; i < length && made < clusters; ++i, ++made) {
            text +=
                QChar(static_cast<char16_t>(script.firstLetter + random.bounded(script.letters)));
            if (script.virama != 0 && random.bounded(4) == 0) {
                text += QChar(script.virama);
                text += QChar(
                    static_cast<char16_t>(script.firstLetter + random.bounded(script.letters)));
            }
            if (random.bounded(2) == 0) {
                text +=
                    QChar(static_cast<char16_t>(script.firstSign + random.bounded(script.signs)));
            }
        }
        text += u' ';
        ++made;
    }
    return text;
}

} // namespace glimm::bench
