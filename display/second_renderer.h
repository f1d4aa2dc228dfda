#pragma once

#include "glyph_renderer.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace glimm {

// A thread that renders a share of a batch of glyphs while the GUI thread renders the
// rest. Work goes over by value and comes back by value: it touches nothing of the run,
// the cache or any widget. Its renderer, raster and font, outlives a batch when asked to,
// so that a run of batches does not make a raster of millions of pixels for each.
class SecondRenderer {
public:
    struct Result {
        std::vector<TFontData> glyphs;
        std::exception_ptr failure;
    };

    SecondRenderer() = default;
    SecondRenderer(const SecondRenderer&) = delete;
    SecondRenderer& operator=(const SecondRenderer&) = delete;
    ~SecondRenderer() { stop(); }

    // Waits for the batch in hand, if any, and ends the thread; the next start() makes a
    // new one.
    void stop();

    // Starts rendering `codeUnits` at `pitch`. `keepRenderer`: hold on to the renderer
    // afterwards, as more batches at this pitch are coming.
    void start(std::vector<char16_t> codeUnits, int pitch, bool keepRenderer);
    // Waits for the batch started last and hands over its glyphs (or its failure).
    Result finish();

private:
    struct Job {
        std::vector<char16_t> codeUnits;
        int pitch;
        bool keepRenderer;
    };

    void run();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<Job> job_;
    std::optional<Result> result_;
    bool stopping_ = false;
    std::thread thread_;
    // Only the thread itself touches it.
    std::optional<GlyphRenderer> renderer_;
};

} // namespace glimm
