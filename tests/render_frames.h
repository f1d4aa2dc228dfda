#pragma once

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QImageReader>
#include <QString>
#include <vector>

namespace glimm::testing {

// An animation as a viewer reads it, through Qt's own image readers: every frame whole,
// drawn over the ones before, with the time it shows for.
struct DecodedAnimation {
    std::vector<QImage> frames;
    std::vector<int> milliseconds;
    // As QImageReader says it: -1 for an animation that loops for ever.
    int loopCount = 0;

    // One frame a step of `interval` milliseconds: a frame shown for two steps (as WebP
    // folds frames that show no change) counts twice. Frames with no times (numbered
    // frames) are one a step already.
    std::vector<QImage> perStep(int interval) const
    {
        if (milliseconds.empty()) {
            return frames;
        }
        std::vector<QImage> steps;
        for (std::size_t i = 0; i < frames.size(); ++i) {
            const int count = (milliseconds[i] + interval / 2) / interval;
            for (int k = 0; k < count; ++k) {
                steps.push_back(frames[i]);
            }
        }
        return steps;
    }
};

// Frames in `format`: RGB32 compares colours, ARGB32 alpha too.
inline DecodedAnimation decodeAnimation(QImageReader& reader,
                                        QImage::Format format = QImage::Format_RGB32)
{
    DecodedAnimation animation;
    while (reader.canRead()) {
        const QImage frame = reader.read();
        if (frame.isNull()) {
            break;
        }
        animation.frames.push_back(frame.convertToFormat(format));
        animation.milliseconds.push_back(reader.nextImageDelay());
    }
    animation.loopCount = reader.loopCount();
    return animation;
}

inline DecodedAnimation decodeAnimation(const QString& path,
                                        QImage::Format format = QImage::Format_RGB32)
{
    QImageReader reader(path);
    return decodeAnimation(reader, format);
}

inline DecodedAnimation decodeAnimation(QByteArray bytes, const QByteArray& format)
{
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format);
    return decodeAnimation(reader);
}

} // namespace glimm::testing
