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
    TFontData& slot = slots_[codeUnit];
    if (slot.isNull()) {
        slot = data;
    }
}

void GlyphCache::store(const GlyphKey& key, const Glyph& glyph)
{
    if (!key.cluster) {
        store(key.codeUnit, glyph.cells());
    } else if (!clusters_.contains(*key.cluster)) {
        clusters_.insert(*key.cluster, glyph);
    }
}

namespace {
Q_GLOBAL_STATIC(GlyphCache, processCache)
}

GlyphCache& FontCache()
{
    return *processCache;
}

} // namespace glimm
