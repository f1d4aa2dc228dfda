#pragma once

#include "glyphs/glyph_renderer.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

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
    GlyphWorkers(const GlyphWorkers&) = delete;
    GlyphWorkers& operator=(const GlyphWorkers&) = delete;
    ~GlyphWorkers() { stop(); }

    // Queues `key`, to be rendered at `pitch` pixels a cell. Requests are taken in the
    // order they came. A cluster's key is shared, never changed, by whoever holds it.
    void request(GlyphKey key, int pitch);

    // Queues a search for the board font of glyphs `pitch` pixels a cell, which renderers
    // of that pitch then find done (see GlyphRenderer::fontForCellHeight). Delivers nothing.
    void prepare(int pitch);

    // Drops the requests not yet taken, waits for the glyphs being rendered (and their
    // delivery) and ends the threads. The next request starts them again.
    void stop();

    // For tests: run by a worker before each glyph it renders, to slow it down.
    void setBeforeEachGlyph(std::function<void()> hook);

private:
    struct Request {
        GlyphKey key;
        int pitch;
        // Only the font's search: nothing to render or deliver.
        bool prepareOnly = false;
    };

    void work();
    // Starts the threads if they are not running, and wakes one for a new request.
    void startThreads();

    const int threadCount_;
    const BoardFace face_;
    const Deliver deliver_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Request> queue_;
    bool stopping_ = false;
    std::function<void()> beforeEachGlyph_;
    std::vector<std::thread> threads_;
};

} // namespace glimm
