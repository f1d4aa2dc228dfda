#pragma once

#include "render/frame_writer.h"
#include "render/output_file.h"

#include <QByteArray>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

struct GifFileType;

namespace glimm::app {

// An animated GIF that loops forever, in a palette of the board's colours. Each frame after
// the first carries only the rectangle that changed, drawn over the one before, unless the
// ground is transparent; delays are in hundredths of a second, rounded so that the file's
// clock never drifts from the frames'. No delay is shorter than MinimumDelay: browsers
// play shorter ones at a tenth of a second, so steps that short are merged into frames.
class GifFrameWriter : public FrameWriter {
public:
    GifFrameWriter(const QByteArray& name, const FrameFormat& format);

    void add(const QImage& frame, int milliseconds) override;
    void finish() override;

    // Hundredths of a second: the shortest delay that browsers play as written.
    static constexpr qint64 MinimumDelay = 2;

private:
    // Steps merged into one frame: the first step's palette indices, and how long the
    // frame shows.
    struct Group {
        std::vector<unsigned char> indices;
        qint64 hundredths = 0;
    };

    // Where on the file's clock the held group starts, in hundredths.
    qint64 heldFrom() const;
    void write(Group& group);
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
    // The last frame written's palette indices, row by row (empty before the first); the
    // group complete but not written yet, and the one still gathering steps; the clocks of
    // the steps and of the file.
    std::vector<unsigned char> shown_;
    std::vector<unsigned char> spare_;
    std::optional<Group> ready_;
    std::optional<Group> held_;
    qint64 elapsedMilliseconds_ = 0;
    qint64 writtenHundredths_ = 0;
};

} // namespace glimm::app
