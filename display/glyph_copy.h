#pragma once

#include "glyph_cache.h"
#include "glyph_run.h"

#include <QString>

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

} // namespace glimm
