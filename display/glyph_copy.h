#pragma once

#include "glyph_cache.h"
#include "glyph_run.h"

#include <QString>
#include <vector>

namespace glimm {

// Appends one copy of `text` to `run`: one record per UTF-16 code unit, line breaks and
// surrogates included. Each matrix comes from `cache`; a code unit met for the first time
// is rendered by `render(codeUnit) -> TFontData` and cached for good. Everything is
// rendered before the call returns: the plain way a copy is made, which the marquee's
// GlyphFactory reproduces frame for frame without holding the board up.
//
// Should `render` throw, the records appended so far stay and the failure propagates.
template <class Render>
void appendCopy(const QString& text, GlyphRun& run, GlyphCache& cache, Render&& render)
{
    for (const QChar ch : text) {
        const char16_t codeUnit = ch.unicode();
        TFontData glyph = cache[codeUnit];
        if (glyph.isNull()) {
            glyph = render(codeUnit);
            cache.store(codeUnit, glyph);
        }
        run.append(std::move(glyph));
    }
}

// The same for a copy as GlyphKeysOf makes its glyphs: one record a key, each glyph
// rendered by `render(key) -> Glyph` when the cache has none.
template <class Render>
void appendCopy(const std::vector<GlyphKey>& glyphs, GlyphRun& run, GlyphCache& cache,
                Render&& render)
{
    for (const GlyphKey& key : glyphs) {
        Glyph glyph = cache[key];
        if (glyph.isNull()) {
            glyph = render(key);
            cache.store(key, glyph);
        }
        run.append(std::move(glyph));
    }
}

} // namespace glimm
