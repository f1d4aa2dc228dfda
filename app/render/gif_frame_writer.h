#pragma once

#include "render/frame_writer.h"
#include "render/output_file.h"

#include <QByteArray>
#include <exception>
#include <memory>
#include <vector>

struct GifFileType;

namespace glimm::app {

// An animated GIF that loops forever, in a palette of the board's colours. Each frame after
// the first carries only the rectangle that changed, drawn over the one before, unless the
// ground is transparent; delays are in hundredths of a second, rounded so that the file's
// clock never drifts from the frames'.
class GifFrameWriter : public FrameWriter {
public:
    GifFrameWriter(const QByteArray& name, const FrameFormat& format);

    void add(const QImage& frame, int milliseconds) override;
    void finish() override;

private:
    static int writeToOutput(GifFileType* gif, const unsigned char* data, int size);
    void check(int result, const char* step);

    OutputFile output_;
    FrameFormat format_;
    // A failure to write, held while giflib returns.
    std::exception_ptr writeFailure_;
    // Closed, trailer and all, before the output goes; null once finished.
    struct Closer {
        void operator()(GifFileType* gif) const;
    };
    std::unique_ptr<GifFileType, Closer> gif_;
    // The last frame's palette indices, row by row (empty before the first), the next
    // frame's, and the frames' clock.
    std::vector<unsigned char> shown_;
    std::vector<unsigned char> next_;
    qint64 elapsedMilliseconds_ = 0;
    qint64 writtenHundredths_ = 0;
};

} // namespace glimm::app
