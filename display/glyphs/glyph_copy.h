#pragma once

#include "glyphs/glyph_cache.h"
#include "glyphs/glyph_run.h"

#include <vector>

namespace glimm {

// Appends one copy of a text, as GlyphKeysOf makes its glyphs, to `run`: one record a key.
// Each glyph comes from `cache`; one met for the first time is rendered by
// `render(key) -> Glyph` and cached. Everything is rendered before the call
// returns: the plain way a copy is made, which the marquee's GlyphFactory reproduces frame
// for frame without holding the board up.
//
// Should `render` throw, the records appended so far stay and the failure propagates.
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
