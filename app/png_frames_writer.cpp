/*
 * Saves each frame as a PNG file of its own and undoes the work when a render stops early. The
 * constructor checks or makes the directory, and add() saves a frame and records its path. The
 * destructor removes what was recorded unless finish() has run.
 */
#include "png_frames_writer.h"

#include "message_text.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSaveFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

namespace glimm::app {

PngFramesWriter::PngFramesWriter(const QByteArray& directory)
    : name_(directory)
    , directory_(QFile::decodeName(directory))
{
    const QFileInfo info(directory_);
    if (!info.exists()) {
        // Only the last part is made: a mistyped parent should not become a tree.
        if (::mkdir(directory.constData(), 0777) != 0) {
            fail(name_, QString::fromLocal8Bit(std::strerror(errno)));
        }
        madeDirectory_ = true;
    } else if (!info.isDir()) {
        fail(name_, QStringLiteral("not a directory"));
    } else if (!info.isWritable()) {
        // No system call has failed here to set errno, so EACCES supplies the wording.
        fail(name_, QString::fromLocal8Bit(std::strerror(EACCES)));
    }
}

PngFramesWriter::~PngFramesWriter()
{
    if (finished_) {
        return;
    }
    for (const QString& frame : written_) {
        QFile::remove(frame);
    }
    if (madeDirectory_) {
        // rmdir() takes only an empty directory, so one that holds other files stays.
        QDir().rmdir(directory_);
    }
}

QString PngFramesWriter::frameName(int number)
{
    // Five digits are a minimum: 7 gives frame-00007.png, 100000 gives frame-100000.png.
    return QStringLiteral("frame-%1.png").arg(number, 5, 10, QLatin1Char('0'));
}

void PngFramesWriter::add(const QImage& frame, int)
{
    const QString path =
        QDir(directory_).filePath(frameName(static_cast<int>(written_.size()) + 1));
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) && frame.save(&file, "PNG") && file.commit();
    if (!written) {
        // A null image fails to save without setting an error on the file, hence the second
        // reason.
        fail(QFile::encodeName(path), file.error() != QFileDevice::NoError
                                          ? file.errorString()
                                          : QStringLiteral("the PNG encoder failed"));
    }
    written_ += path;
}

void PngFramesWriter::finish()
{
    finished_ = true;
}

void PngFramesWriter::fail(const QByteArray& name, const QString& reason)
{
    throw RenderFailure(
        QStringLiteral("cannot write %1: %2").arg(displayName(name), reason).toStdString());
}

} // namespace glimm::app
