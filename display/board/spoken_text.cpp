#include "board/spoken_text.h"

#include <glimm/text_source.h>

namespace glimm {
namespace {

bool isLineBreak(QChar ch)
{
    return ch == u'\r' || ch == u'\n' || ch == QChar::LineSeparator ||
           ch == QChar::ParagraphSeparator;
}

} // namespace

QString SpokenText(const TextSource* source)
{
    if (source == nullptr) {
        return {};
    }
    const QString text = source->Text();
    // Blanks and line breaks around the text are no part of it, however long it is: they
    // go before the cut, so that only a text really cut ends in an ellipsis.
    const auto isBlank = [](QChar ch) { return ch.isSpace() || isLineBreak(ch); };
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && isBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && isBlank(text[end - 1])) {
        --end;
    }
    // One character past the cut tells a text that needs an ellipsis from one that fits.
    QString spoken;
    spoken.reserve(MostSpokenCharacters + 1);
    for (qsizetype i = begin; i < end && spoken.size() <= MostSpokenCharacters; ++i) {
        if (!isLineBreak(text[i])) {
            spoken += text[i];
        } else if (!(text[i] == u'\n' && i > 0 && text[i - 1] == u'\r')) {
            spoken += u' ';
        }
    }
    if (spoken.size() > MostSpokenCharacters) {
        qsizetype cut = MostSpokenCharacters;
        // Never half a character outside the Basic Multilingual Plane.
        if (spoken[cut - 1].isHighSurrogate()) {
            --cut;
        }
        spoken.truncate(cut);
        return spoken.trimmed() + QChar(0x2026);
    }
    return spoken;
}

} // namespace glimm
