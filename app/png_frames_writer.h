#pragma once

#include "frame_writer.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace glimm::app {

// Numbered PNG frames in a directory, frame-00001.png on, as video tools take a sequence.
// The directory is made when it does not exist (its parent must); nothing else in it is
// touched. Each frame is written under a temporary name and renamed into place; a render
// that fails takes back the frames it wrote, and the directory if it made it.
class PngFramesWriter : public FrameWriter {
public:
    explicit PngFramesWriter(const QByteArray& directory);
    ~PngFramesWriter() override;

    void add(const QImage& frame, int milliseconds) override;
    void finish() override;

    // The name of frame `number`, counted from 1.
    static QString frameName(int number);

private:
    [[noreturn]] static void fail(const QByteArray& name, const QString& reason);

    QByteArray name_;
    QString directory_;
    bool madeDirectory_ = false;
    QStringList written_;
    bool finished_ = false;
};

} // namespace glimm::app
