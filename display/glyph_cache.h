#pragma once

#include <glimm/cell_matrix.h>

#include "glyph.h"
#include "glyph_key.h"

#include <QHash>
#include <vector>

namespace glimm {

// The glyphs rendered so far: one slot for each UTF-16 code unit, and the clusters shaped
// in their words, each under its key.
//
// An entry is made once, by the first rendering of its glyph, and never replaced: whatever
// size the marquee had then, that glyph serves for the life of the process.
class GlyphCache {
public:
    GlyphCache();

    // The slot's matrix, or a null TFontData while the character has not been rendered.
    const TFontData& operator[](char16_t codeUnit) const { return slots_[codeUnit].cells(); }

    // Fills an empty slot; a slot already filled keeps its matrix.
    void store(char16_t codeUnit, const TFontData& data);

    // The glyph of `key`, or a null one while it has not been rendered.
    Glyph operator[](const GlyphKey& key) const
    {
        return key.cluster ? clusters_.value(*key.cluster) : slots_[key.codeUnit];
    }
    // Keeps `glyph` for `key` unless it has one already.
    void store(const GlyphKey& key, const Glyph& glyph);

    // How many clusters it holds.
    qsizetype clusterCount() const noexcept { return clusters_.size(); }

private:
    // `cells`, or a matrix with the same cells kept already.
    TFontData interned(const TFontData& cells);

    // Glyphs, not bare matrices, so that a copy made of cached glyphs allocates nothing.
    std::vector<Glyph> slots_;
    QHash<ClusterKey, Glyph> clusters_;
    // The clusters' matrices by a hash of their lit cells. A letter comes out the same in
    // most of the company it keeps, so most clusters share a matrix kept once; a matrix
    // whose hash another holds is simply kept on its own.
    QHash<std::size_t, TFontData> matrices_;
};

// The cache that every marquee in the process shares; made on first use.
GlyphCache& FontCache();

} // namespace glimm
