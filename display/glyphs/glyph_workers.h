#pragma once

#include "glyphs/glyph_renderer.h"
#include "threads/worker_pool.h"

#include <functional>
#include <mutex>

namespace glimm {

// A pool of threads that render glyphs away from the GUI thread. Requests go over by
// value and every glyph comes back by value through `deliver`, which a worker calls as
// soon as the glyph is rendered: the pool touches nothing of the run, the cache or any
// widget, and nobody ever waits for it but its own destructor and stop().
//
// Each worker keeps its renderer (raster and font) while requests are queued, so that a
// text of thousands of glyphs does not make a raster of millions of pixels for each; an
// idle worker lets go of it. Threads start with the first request.
class GlyphWorkers {
public:
    struct Result {
        GlyphKey key;
        int pitch;
        // Null when rendering failed.
        Glyph glyph;
    };
    // Called on a worker thread, once for every request that was not dropped by stop().
    using Deliver = std::function<void(Result)>;

    // `threads` workers, at least one, rendering in `face`.
    GlyphWorkers(int threads, BoardFace face, Deliver deliver);

    // Queues `key`, to be rendered at `pitch` pixels a cell. Requests are taken in the
    // order they came. A cluster's key is shared, never changed, by whoever holds it.
    void request(GlyphKey key, int pitch);

    // Queues a search for the board font of glyphs `pitch` pixels a cell, which renderers
    // of that pitch then find done (see GlyphRenderer::fontForCellHeight). Delivers nothing.
    void prepare(int pitch);

    // Drops the requests not yet taken, waits for the glyphs being rendered (and their
    // delivery) and ends the threads. The next request starts them again.
    void stop() { pool_.stop(); }

    // For tests: run by a worker before each glyph it renders, to slow it down.
    void setBeforeEachGlyph(std::function<void()> hook);

private:
    // On a worker.
    void render(Result& result);

    const BoardFace face_;
    const Deliver deliver_;
    std::mutex hookMutex_;
    std::function<void()> beforeEachGlyph_;
    // Last: its threads end before anything they use goes.
    WorkerPool pool_;
};

} // namespace glimm
