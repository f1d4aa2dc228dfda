#pragma once

#include <QString>

namespace glimm {

class TextSource;

// The most a screen reader is given to read of a board's text: a sign's message, not the
// whole of a long text on every change.
inline constexpr qsizetype MostSpokenCharacters = 500;

// A board's text as a screen reader reads it: line breaks as spaces, cut after
// MostSpokenCharacters with an ellipsis. Reads only the part it keeps.
QString SpokenText(const TextSource* source);

} // namespace glimm
