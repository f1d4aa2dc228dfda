#pragma once

#include "glyphs/board_face.h"

#include <QtGlobal>
#include <memory>

namespace glimm {

class GlyphCache;
class GlyphFactory;
class GlyphRun;

// What the boards that draw in one face share: the run they show unless they keep their own,
// the cache of their glyphs and the factory that renders them. A glyph depends on its face,
// so boards of two faces share none of it.
struct FaceGlyphs {
    GlyphRun& run;
    GlyphCache& cache;
    GlyphFactory& factory;
};

// The glyphs of `face`, for as long as the pointer is held. The board's own face has the
// process's run, cache and factory (FontList(), FontCache(), Glyphs()), which live as long as
// the process; another face's are made when a board first asks for them, with the glyph
// cache budget of the board's own, and go with the last board that holds them, so a host
// that tries faces in turn keeps only those it shows. The GUI thread's, like what it holds.
std::shared_ptr<const FaceGlyphs> GlyphsOf(const BoardFace& face);

// The budget of every face's glyph cache; what all of them take together.
void SetGlyphCacheBudget(qint64 bytes);
qint64 GlyphCacheBytes();

} // namespace glimm
