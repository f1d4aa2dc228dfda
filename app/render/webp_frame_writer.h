#pragma once

#include "render/frame_writer.h"
#include "render/output_file.h"

#include <QByteArray>
#include <memory>
#include <webp/encode.h>

struct WebPAnimEncoder;

namespace glimm::app {

// An animated, lossless WebP that loops forever, timed to the millisecond. The encoder
// keeps the frames, compressed, until finish() writes the file; like every animated-WebP
// encoder it folds a frame that shows no change into the one before, which then shows
// for both frames' time.
class WebPFrameWriter : public FrameWriter {
public:
    WebPFrameWriter(const QByteArray& name, const FrameFormat& format);

    void add(const QImage& frame, int milliseconds) override;
    void finish() override;

private:
    [[noreturn]] void fail(const char* step) const;

    OutputFile output_;
    FrameFormat format_;
    struct Deleter {
        void operator()(WebPAnimEncoder* encoder) const;
    };
    std::unique_ptr<WebPAnimEncoder, Deleter> encoder_;
    // The same for every frame: lossless, at a middle effort.
    WebPConfig config_;
    int elapsedMilliseconds_ = 0;
};

} // namespace glimm::app
