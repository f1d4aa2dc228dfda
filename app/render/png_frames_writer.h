#pragma once

#include "render/frame_writer.h"

#include <QByteArray>
#include <QByteArrayList>
#include <QString>

namespace glimm::app {

// Numbered PNG frames in a directory, frame-00001.png on, as video tools take a sequence.
// The directory, named by its bytes, is made when it does not exist (its parent must).
// One that holds frames of an earlier render is refused, unless `replaceFrames` says they
// go first; nothing else in it is touched. Each frame is written under a temporary name
// and renamed into place, never over a file that stands there; a render that fails takes
// back the frames it wrote, and the directory if it made it, and nothing else.
class PngFramesWriter : public FrameWriter {
public:
    PngFramesWriter(const QByteArray& directory, bool replaceFrames);
    ~PngFramesWriter() override;

    void add(const QImage& frame, int milliseconds) override;
    void finish() override;

    // The name of frame `number`, counted from 1.
    static QString frameName(int number);

private:
    // The names of the numbered frames that stand in the directory now.
    QByteArrayList framesThere() const;
    // The path of the file `name` in the directory.
    QByteArray pathOf(const QByteArray& name) const;
    void removeEarlierFrames(const QByteArrayList& frames);
    [[noreturn]] void fail(const QString& reason) const;

    QByteArray directory_;
    bool madeDirectory_ = false;
    QByteArrayList written_;
    bool finished_ = false;
};

} // namespace glimm::app
