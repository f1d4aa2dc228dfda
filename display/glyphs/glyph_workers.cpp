#include "glyphs/glyph_workers.h"

#include <optional>

namespace glimm {
namespace {

// A worker's renderer: a worker belongs to one pool, so renders in one face.
std::optional<GlyphRenderer>& workersRenderer()
{
    thread_local std::optional<GlyphRenderer> renderer;
    return renderer;
}

} // namespace

GlyphWorkers::GlyphWorkers(int threads, BoardFace face, Deliver deliver)
    : face_(std::move(face))
    , deliver_(std::move(deliver))
    // Idle: a raster can be tens of megabytes, and the next text may never come.
    , pool_(threads, [] { workersRenderer().reset(); })
{
}

void GlyphWorkers::prepare(int pitch)
{
    pool_.run([face = face_, pitch] {
        try {
            (void)GlyphRenderer::fontForCellHeight(pitch * FontRows, face);
        } catch (...) {
            // The renderer that needs the font searches again.
        }
    });
}

void GlyphWorkers::request(GlyphKey key, int pitch)
{
    pool_.run([this, result = Result{std::move(key), pitch, {}}]() mutable {
        render(result);
        try {
            deliver_(std::move(result));
        } catch (...) {
            // Undelivered, the glyph is rendered on the GUI thread when it is about to be
            // seen: a worker must never end the program.
        }
    });
}

void GlyphWorkers::setBeforeEachGlyph(std::function<void()> hook)
{
    const std::lock_guard lock(hookMutex_);
    beforeEachGlyph_ = std::move(hook);
}

void GlyphWorkers::render(Result& result)
{
    try {
        std::function<void()> beforeGlyph;
        {
            const std::lock_guard lock(hookMutex_);
            beforeGlyph = beforeEachGlyph_;
        }
        if (beforeGlyph) {
            beforeGlyph();
        }
        std::optional<GlyphRenderer>& renderer = workersRenderer();
        const int side = result.pitch * FontRows;
        if (!renderer || renderer->side() != side) {
            renderer.reset();
            renderer.emplace(side, face_);
        }
        result.glyph = renderer->glyph(result.key);
    } catch (...) {
        // Left null: the GUI thread renders the glyph when it is about to be seen, and a
        // failure then reaches the marquee's step and its handler.
    }
}

} // namespace glimm
