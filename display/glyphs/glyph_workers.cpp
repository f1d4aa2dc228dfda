#include "glyphs/glyph_workers.h"

#include <algorithm>

namespace glimm {

GlyphWorkers::GlyphWorkers(int threads, BoardFace face, Deliver deliver)
    : threadCount_(std::max(1, threads))
    , face_(std::move(face))
    , deliver_(std::move(deliver))
{
}

void GlyphWorkers::prepare(int pitch)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({{}, pitch, true});
    }
    startThreads();
}

void GlyphWorkers::request(GlyphKey key, int pitch)
{
    {
        const std::lock_guard lock(mutex_);
        queue_.push_back({std::move(key), pitch});
    }
    startThreads();
}

void GlyphWorkers::startThreads()
{
    if (threads_.empty()) {
        threads_.reserve(static_cast<std::size_t>(threadCount_));
        for (int i = 0; i < threadCount_; ++i) {
            threads_.emplace_back(&GlyphWorkers::work, this);
        }
    }
    wake_.notify_one();
}

void GlyphWorkers::stop()
{
    if (threads_.empty()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
    stopping_ = false;
}

void GlyphWorkers::setBeforeEachGlyph(std::function<void()> hook)
{
    const std::lock_guard lock(mutex_);
    beforeEachGlyph_ = std::move(hook);
}

void GlyphWorkers::work()
{
    // Only this thread touches it.
    std::optional<GlyphRenderer> renderer;
    for (;;) {
        Request next{};
        std::function<void()> beforeGlyph;
        {
            std::unique_lock lock(mutex_);
            if (queue_.empty()) {
                // Idle: a raster can be tens of megabytes, and the next text may never come.
                lock.unlock();
                renderer.reset();
                lock.lock();
            }
            wake_.wait(lock, [this] { return !queue_.empty() || stopping_; });
            if (stopping_) {
                break;
            }
            next = std::move(queue_.front());
            queue_.pop_front();
            beforeGlyph = beforeEachGlyph_;
        }
        if (next.prepareOnly) {
            try {
                (void)GlyphRenderer::fontForCellHeight(next.pitch * FontRows, face_);
            } catch (...) {
                // The renderer that needs the font searches again.
            }
            continue;
        }
        Result result{std::move(next.key), next.pitch, {}};
        try {
            if (beforeGlyph) {
                beforeGlyph();
            }
            const int side = next.pitch * FontRows;
            if (!renderer || renderer->side() != side) {
                renderer.reset();
                renderer.emplace(side, face_);
            }
            result.glyph = renderer->glyph(result.key);
        } catch (...) {
            // Left null: the GUI thread renders the glyph when it is about to be seen,
            // and a failure then reaches the marquee's step and its handler.
        }
        try {
            deliver_(std::move(result));
        } catch (...) {
            // Undelivered, the glyph is rendered on the GUI thread when it is about to be
            // seen: a worker must never end the program.
        }
    }
}

} // namespace glimm
