#pragma once

#include "glyph_key.h"

#include <QString>
#include <vector>

namespace glimm {

// The glyphs one copy of `text` makes, in the order they come onto a board that moves
// left (`rightToLeft` false) or right: one a grapheme cluster, in the visual order the
// Unicode bidirectional algorithm gives each line with that direction as its own.
//
// Line breaks and other controls are glyphs of their own, where their line ends, and a
// line's clusters come in visual order: left to right on a board moving left, right to
// left on one moving right, so that a reader meets the first word first either way.
//
// A text of code units that each stand alone (Latin, Greek, Cyrillic, CJK, ...) on a board
// moving left makes one code unit glyph a code unit, in order: as a sign always drew it.
std::vector<GlyphKey> GlyphKeysOf(const QString& text, bool rightToLeft);

// Whether a character takes its shape from its neighbours: a letter of a joining script
// (Arabic, Syriac, N'Ko, Mongolian, ...), or of an Indic or other Brahmic script, or a
// joiner. Clusters with one are spaced by their shaped advance.
bool ShapedWithItsNeighbours(char32_t character);

} // namespace glimm
