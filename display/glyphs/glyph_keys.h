#pragma once

#include "glyphs/glyph_key.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <unicode/ubidi.h>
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

// The glyphs of a copy, shared by whoever appends it; the keys of a long text are let go
// of on another thread (see ReleaseElsewhere).
using GlyphKeys = std::shared_ptr<const std::vector<GlyphKey>>;
GlyphKeys SharedGlyphKeysOf(const QString& text, bool rightToLeft);

// The cluster boundaries of one line, as offsets from 0 to its length: extended grapheme
// clusters, each control its own (a tab, or anything a text box left in), and Indic
// consonants that a virama links made one. A boundary is also one the text layout can put
// a cursor at: its shaping syllables (a Tamil consonant, its virama and the consonant
// after) are never cut, or the glyphs of one would be asked of two clusters. A cluster
// longer than 32 code units is cut into pieces of whole code points.
std::vector<qsizetype> ClusterBounds(QStringView line);

// The clusters of `line` between `bounds` in visual order, left to right, as the Unicode
// bidirectional algorithm orders the line in a paragraph of the given direction: the v-th
// is the index of the cluster drawn v-th from the left. `clusterLevels`, when given, gets
// each cluster's embedding level.
std::vector<int32_t> VisualOrder(QStringView line, const std::vector<qsizetype>& bounds,
                                 bool rightToLeft,
                                 std::vector<UBiDiLevel>* clusterLevels = nullptr);

// Whether a character takes its shape from its neighbours: a letter of a joining script
// (Arabic, Syriac, N'Ko, Mongolian, ...), or of an Indic or other Brahmic script, or a
// joiner. Clusters with one are spaced by their shaped advance.
bool ShapedWithItsNeighbours(char32_t character);

} // namespace glimm
