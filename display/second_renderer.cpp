#include "second_renderer.h"

namespace glimm {

void SecondRenderer::stop()
{
    if (!thread_.joinable()) {
        return;
    }
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
    stopping_ = false;
}

void SecondRenderer::start(std::vector<char16_t> codeUnits, int pitch, bool keepRenderer)
{
    if (!thread_.joinable()) {
        thread_ = std::thread(&SecondRenderer::run, this);
    }
    {
        const std::lock_guard lock(mutex_);
        job_ = Job{std::move(codeUnits), pitch, keepRenderer};
        result_.reset();
    }
    changed_.notify_all();
}

SecondRenderer::Result SecondRenderer::finish()
{
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return result_.has_value(); });
    Result result = std::move(*result_);
    result_.reset();
    return result;
}

void SecondRenderer::run()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(mutex_);
            changed_.wait(lock, [this] { return job_.has_value() || stopping_; });
            if (!job_) {
                break;
            }
            job = std::move(*job_);
            job_.reset();
        }
        Result result;
        try {
            const int side = job.pitch * FontRows;
            if (!renderer_ || renderer_->side() != side) {
                renderer_.reset();
                renderer_.emplace(side);
            }
            result.glyphs.reserve(job.codeUnits.size());
            for (const char16_t unit : job.codeUnits) {
                result.glyphs.push_back(renderer_->glyph(unit));
            }
        } catch (...) {
            result.failure = std::current_exception();
        }
        if (!job.keepRenderer) {
            renderer_.reset();
        }
        {
            const std::lock_guard lock(mutex_);
            result_ = std::move(result);
        }
        changed_.notify_all();
    }
    renderer_.reset();
}

} // namespace glimm
