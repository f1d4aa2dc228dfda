#include "glyphs/face_glyphs.h"

#include "glyphs/glyph_cache.h"
#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_run.h"

#include <map>

namespace glimm {
namespace {

// A face other than the board's own, with all it renders.
struct OwnedFaceGlyphs {
    explicit OwnedFaceGlyphs(const BoardFace& face)
        : factory(run, cache, face)
    {
        cache.setBudget(FontCache().budget());
        run.setSource(GlyphFactory::sourceOf(factory));
        factory.ensureSession();
    }

    // The factory goes first: its workers and their results refer to the cache and run.
    GlyphRun run;
    GlyphCache cache;
    GlyphFactory factory;
    FaceGlyphs view{run, cache, factory};
};

// The other faces boards hold now, and ones no board holds any more until the next look-up.
std::map<BoardFace, std::weak_ptr<OwnedFaceGlyphs>>& otherFaces()
{
    static std::map<BoardFace, std::weak_ptr<OwnedFaceGlyphs>> faces;
    return faces;
}

template <typename Visit> void forEachOtherFace(Visit visit)
{
    for (const auto& [face, glyphs] : otherFaces()) {
        if (const auto held = glyphs.lock()) {
            visit(*held);
        }
    }
}

} // namespace

std::shared_ptr<const FaceGlyphs> GlyphsOf(const BoardFace& face)
{
    if (face.isBoards()) {
        // Never let go: the process's own, which outlive every board.
        static const FaceGlyphs boards{FontList(), FontCache(), Glyphs()};
        return {std::shared_ptr<void>(), &boards};
    }
    auto& faces = otherFaces();
    std::erase_if(faces, [](const auto& entry) { return entry.second.expired(); });
    std::shared_ptr<OwnedFaceGlyphs> held = faces[face].lock();
    if (!held) {
        held = std::make_shared<OwnedFaceGlyphs>(face);
        faces[face] = held;
    }
    return {held, &held->view};
}

void SetGlyphCacheBudget(qint64 bytes)
{
    FontCache().setBudget(bytes);
    forEachOtherFace([bytes](OwnedFaceGlyphs& glyphs) { glyphs.cache.setBudget(bytes); });
}

qint64 GlyphCacheBytes()
{
    qint64 bytes = FontCache().bytes();
    forEachOtherFace([&bytes](const OwnedFaceGlyphs& glyphs) { bytes += glyphs.cache.bytes(); });
    return bytes;
}

} // namespace glimm
