#include "render/png_frames_writer.h"

#include "render/output_file.h"
#include "text/message_text.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace glimm::app {
namespace {

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isFrameName(const QByteArray& name)
{
    static const QRegularExpression frame(QStringLiteral("^frame-[0-9]+\\.png$"));
    return frame.match(QLatin1String(name)).hasMatch();
}

} // namespace

PngFramesWriter::PngFramesWriter(const QByteArray& directory, bool replaceFrames)
    : directory_(directory)
{
    // By its bytes, as the system names it: a name decoded into text and back would be
    // another name.
    struct stat status {};
    if (::stat(directory.constData(), &status) != 0) {
        // Only the last part is made: a mistyped parent should not become a tree.
        if (errno != ENOENT || ::mkdir(directory.constData(), 0777) != 0) {
            fail(systemError());
        }
        madeDirectory_ = true;
        return;
    }
    if (!S_ISDIR(status.st_mode)) {
        fail(QStringLiteral("not a directory"));
    }
    if (::access(directory.constData(), W_OK | X_OK) != 0) {
        fail(systemError());
    }
    const QByteArrayList earlier = framesThere();
    if (earlier.isEmpty()) {
        return;
    }
    if (!replaceFrames) {
        fail(QStringLiteral("it holds frames of an earlier render (%1); give --overwrite to "
                            "replace them, or another directory")
                 .arg(displayName(earlier.first())));
    }
    removeEarlierFrames(earlier);
}

PngFramesWriter::~PngFramesWriter()
{
    if (finished_) {
        return;
    }
    for (const QByteArray& frame : written_) {
        ::unlink(frame.constData());
    }
    if (madeDirectory_) {
        ::rmdir(directory_.constData());
    }
}

QString PngFramesWriter::frameName(int number)
{
    return QStringLiteral("frame-%1.png").arg(number, 5, 10, QLatin1Char('0'));
}

QByteArrayList PngFramesWriter::framesThere() const
{
    const std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(directory_.constData()), ::closedir);
    if (!folder) {
        fail(systemError());
    }
    QByteArrayList frames;
    while (const dirent* entry = ::readdir(folder.get())) {
        if (isFrameName(entry->d_name)) {
            frames += QByteArray(entry->d_name);
        }
    }
    std::sort(frames.begin(), frames.end());
    return frames;
}

QByteArray PngFramesWriter::pathOf(const QByteArray& name) const
{
    return directory_.endsWith('/') ? directory_ + name : directory_ + '/' + name;
}

void PngFramesWriter::removeEarlierFrames(const QByteArrayList& frames)
{
    // Checked first, so that a render refused for one of them removes none.
    for (const QByteArray& frame : frames) {
        struct stat status {};
        if (::lstat(pathOf(frame).constData(), &status) != 0 || !S_ISREG(status.st_mode)) {
            fail(QStringLiteral("%1 is not a frame file; it stays, and so do the frames")
                     .arg(displayName(frame)));
        }
    }
    for (const QByteArray& frame : frames) {
        if (::unlink(pathOf(frame).constData()) != 0 && errno != ENOENT) {
            fail(QStringLiteral("cannot remove %1: %2").arg(displayName(frame), systemError()));
        }
    }
}

void PngFramesWriter::add(const QImage& frame, int)
{
    const QByteArray path = pathOf(frameName(static_cast<int>(written_.size()) + 1).toLatin1());
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!frame.save(&buffer, "PNG")) {
        failToWrite(displayName(path), QStringLiteral("the PNG encoder failed"));
    }
    // Never over a file that came to stand at the name: it is not the render's to take.
    // Synced all at once, in finish(): a sync a frame would cost more than the frame.
    OutputFile file(path, OutputFile::Existing::Keep, OutputFile::Sync::Later);
    file.write(png.constData(), png.size());
    file.commit();
    written_ += path;
}

void PngFramesWriter::finish()
{
    // The render succeeds once its frames have reached the disk; until then a failure
    // takes them back.
    syncFolder(directory_);
    finished_ = true;
}

void PngFramesWriter::fail(const QString& reason) const
{
    failToWrite(displayName(directory_), reason);
}

} // namespace glimm::app
