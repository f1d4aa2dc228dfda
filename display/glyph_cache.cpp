#include "glyph_cache.h"

#include <QGlobalStatic>
#include <limits>

namespace glimm {

GlyphCache::GlyphCache()
    : slots_(std::size_t{std::numeric_limits<char16_t>::max()} + 1)
{
}

void GlyphCache::store(char16_t codeUnit, const TFontData& data)
{
    store(GlyphKey{codeUnit, {}}, Glyph(data));
}

void GlyphCache::store(const GlyphKey& key, const Glyph& glyph)
{
    if (!key.cluster) {
        if (slots_[key.codeUnit].isNull()) {
            slots_[key.codeUnit] = glyph;
        }
        return;
    }
    if (clusters_.contains(*key.cluster) || glyph.isNull()) {
        return;
    }
    std::vector<TFontData> pieces;
    pieces.reserve(static_cast<std::size_t>(glyph.pieceCount()));
    for (int piece = 0; piece < glyph.pieceCount(); ++piece) {
        pieces.push_back(interned(glyph.piece(piece)));
    }
    clusters_.insert(*key.cluster, Glyph(std::move(pieces), glyph.advance()));
}

TFontData GlyphCache::interned(const TFontData& cells)
{
    std::size_t hash = 0;
    for (int column = 0; column < FontCols; ++column) {
        hash = qHashMulti(hash, cells.litRows(column));
    }
    const auto known = matrices_.constFind(hash);
    if (known == matrices_.cend()) {
        matrices_.insert(hash, cells);
        return cells;
    }
    return *known == cells ? *known : cells;
}

namespace {
Q_GLOBAL_STATIC(GlyphCache, processCache)
}

GlyphCache& FontCache()
{
    return *processCache;
}

} // namespace glimm
