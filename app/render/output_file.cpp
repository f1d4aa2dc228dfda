#include "render/output_file.h"

#include "render/frame_writer.h"
#include "text/message_text.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace glimm::app {
namespace {

// The permissions a file made with open() would get: mkstemp makes its file private.
mode_t createdFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

void failToWrite(const QString& shownName, const QString& reason)
{
    throw RenderFailure(QStringLiteral("cannot write %1: %2").arg(shownName, reason).toStdString());
}

OutputFile::OutputFile(const QByteArray& name, Existing existing)
    : name_(name)
    , existing_(existing)
{
    buffer_.reserve(BufferBytes);
    if (name == "-") {
        if (isatty(STDOUT_FILENO) != 0) {
            fail(QStringLiteral("standard output is a terminal; redirect it to a file or a "
                                "program"));
        }
        descriptor_ = STDOUT_FILENO;
        return;
    }
    // By its bytes: a name decoded into text and back would be another name, or none.
    QByteArray pattern = name + ".XXXXXX";
    descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (descriptor_ < 0) {
        failWithSystemError();
    }
    temporary_ = pattern;
    if (::fchmod(descriptor_, createdFileMode()) != 0) {
        failWithSystemError();
    }
}

OutputFile::~OutputFile()
{
    if (descriptor_ >= 0 && descriptor_ != STDOUT_FILENO) {
        ::close(descriptor_);
    }
    if (!temporary_.isEmpty()) {
        ::unlink(temporary_.constData());
    }
}

void OutputFile::write(const char* data, qsizetype size)
{
    // Encoders hand over a few bytes at a time: a system call each would cost more than
    // the encoding.
    if (buffer_.size() + size > BufferBytes) {
        flush();
    }
    if (size >= BufferBytes) {
        writeThrough(data, size);
    } else {
        buffer_.append(data, size);
    }
}

void OutputFile::flush()
{
    writeThrough(buffer_.constData(), buffer_.size());
    buffer_.clear();
}

void OutputFile::writeThrough(const char* data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(descriptor_, data, static_cast<size_t>(size));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            failWithSystemError();
        }
        data += written;
        size -= written;
    }
}

void OutputFile::commit()
{
    flush();
    if (name_ == "-") {
        return;
    }
    const int descriptor = std::exchange(descriptor_, -1);
    // A file system that is full or gone may say so only when the data reaches it.
    if (::fdatasync(descriptor) != 0 && errno != EINVAL) {
        const int error = errno;
        ::close(descriptor);
        errno = error;
        failWithSystemError();
    }
    if (::close(descriptor) != 0) {
        failWithSystemError();
    }
    const unsigned flags = existing_ == Existing::Keep ? RENAME_NOREPLACE : 0;
    if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, name_.constData(), flags) != 0) {
        failWithSystemError();
    }
    temporary_.clear();
}

QString OutputFile::shownName() const
{
    return name_ == "-" ? QStringLiteral("standard output") : displayName(name_);
}

void OutputFile::fail(const QString& reason) const
{
    failToWrite(shownName(), reason);
}

void OutputFile::failWithSystemError() const
{
    fail(QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace glimm::app
