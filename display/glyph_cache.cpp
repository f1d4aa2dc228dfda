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

namespace {
Q_GLOBAL_STATIC(GlyphCache, processCache)
}

GlyphCache& FontCache()
{
    return *processCache;
}

} // namespace glimm
