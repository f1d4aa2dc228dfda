#pragma once

#include "text/render_target.h"

#include <QByteArray>
#include <QRgb>
#include <QSize>
#include <memory>
#include <optional>
#include <stdexcept>

class QImage;

namespace glimm::app {

// A render that cannot go on: the output cannot be written, or the encoder gave up. Its
// message is one line, ready for standard error.
class RenderFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Takes the frames of a render, one after another, and writes them in one format. Nothing
// stands at the output's name until finish() has put it there: a writer destroyed before
// that leaves no file of its own behind.
class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    // The next frame, shown for `milliseconds`. Every frame has the size the writer was
    // made for. Throws RenderFailure.
    virtual void add(const QImage& frame, int milliseconds) = 0;
    // Writes what is held and puts the output in place. Throws RenderFailure.
    virtual void finish() = 0;
};

// What every writer is told of the frames to come.
struct FrameFormat {
    QSize size;
    // The board's colours: every pixel of every frame is one of them, the lamps' rim
    // among them when cells are lamps. The ground may have alpha; the others are opaque.
    QRgb ground = 0;
    QRgb cells = 0;
    std::optional<QRgb> rim;
};

// A writer for `target`, its output opened already, so that an output that cannot be
// written is refused before any frame is rendered. Throws RenderFailure.
std::unique_ptr<FrameWriter> openFrameWriter(const RenderTarget& target, const FrameFormat& format);

} // namespace glimm::app
