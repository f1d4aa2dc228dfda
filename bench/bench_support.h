#pragma once

#include <glimm/cell_matrix.h>

#include <QRandomGenerator>
#include <QString>
#include <array>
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

// `length` code units of words in one script: 0 Latin, 1 Arabic, 2 Devanagari.
inline QString wordsOfLength(int script, qsizetype length)
{
    static const std::array<QString, 3> sentences = {
        QStringLiteral("Glimm shows a text as a sign board. "),
        QString::fromUtf16(u"\u064A\u0639\u0631\u0636 \u063A\u0644\u0645 \u0627\u0644\u0646"
                           u"\u0635 \u0639\u0644\u0649 \u0644\u0648\u062D\u0629 \u0636\u0648"
                           u"\u0626\u064A\u0629. "),
        QString::fromUtf16(u"\u0917\u094D\u0932\u093F\u092E \u092A\u093E\u0920 \u0915\u094B "
                           u"\u0938\u0902\u0915\u0947\u0924 \u092A\u091F\u094D\u091F \u092A"
                           u"\u0930 \u0926\u093F\u0916\u093E\u0924\u093E \u0939\u0948\u0964 "),
    };
    const QString& sentence = sentences[static_cast<std::size_t>(script)];
    return sentence.repeated(length / sentence.size() + 1).left(length);
}

} // namespace glimm::bench
