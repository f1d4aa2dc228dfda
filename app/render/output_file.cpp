#include "render/output_file.h"

#include "render/ending_signal.h"
#include "render/frame_writer.h"
#include "text/file_path.h"
#include "text/message_text.h"

#include <QFile>
#include <QRandomGenerator>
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

// The process's umask, read without setting it: setting it, even for a moment, would give
// files that other threads make meanwhile the wrong permissions.
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool octal = false;
                const uint mask = line.mid(6).trimmed().toUInt(&octal, 8);
                if (octal) {
                    return static_cast<mode_t>(mask);
                }
            }
        }
    }
    return 022;
}

// A short hidden name in `folder` that nothing stands at now: the name given may already
// be as long as the file system allows.
QByteArray hiddenNameIn(const QByteArray& folder)
{
    return folder + "/.glimm-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
}

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void failToWrite(const QString& shownName, const QString& reason)
{
    throw RenderFailure(QStringLiteral("cannot write %1: %2").arg(shownName, reason).toStdString());
}

OutputFile::OutputFile(const QByteArray& name, Existing existing, Sync sync)
    : name_(name)
    , folder_(folderOf(name))
    , existing_(existing)
    , sync_(sync)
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
    struct stat standing {};
    mode_t keptMode = 0;
    if (::lstat(name.constData(), &standing) == 0) {
        if (existing == Existing::Keep) {
            fail(systemError(EEXIST));
        }
        if (!S_ISREG(standing.st_mode)) {
            fail(QStringLiteral("it is not a regular file; a render replaces only a file it "
                                "wrote, so remove it or name another"));
        }
        if (standing.st_nlink > 1) {
            fail(QStringLiteral("the file has other names (hard links), which a new file would "
                                "part from it; remove it or name another"));
        }
        if ((standing.st_mode & S_IWUSR) == 0) {
            fail(QStringLiteral("the file is read-only; make it writable or name another"));
        }
        keptMode = standing.st_mode & 07777;
    } else if (errno != ENOENT) {
        failWithSystemError();
    }
    create(keptMode);
}

void OutputFile::create(mode_t keptMode)
{
    // Unnamed until commit: nothing is left behind whatever ends the render, SIGKILL too.
    descriptor_ = ::open(folder_.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    unnamed_ = descriptor_ >= 0;
    if (!unnamed_) {
        if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
            failWithSystemError();
        }
        // A file system without unnamed files: a short hidden name beside it.
        QByteArray pattern = folder_ + "/.glimm-XXXXXX";
        descriptor_ = ::mkostemp(pattern.data(), O_CLOEXEC);
        if (descriptor_ < 0) {
            failWithSystemError();
        }
        temporary_ = pattern;
        // mkostemp makes its file private; the output gets what open() would give it.
        if (keptMode == 0) {
            keptMode = 0666 & ~currentUmask();
        }
    }
    // A file replaced keeps its permissions. A file system that keeps none (vfat, a CIFS
    // share) refuses the change, and its files have what it gives them.
    if (keptMode != 0) {
        (void)::fchmod(descriptor_, keptMode);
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
            // A signal to end interrupts a write that waits on a reader.
            if (errno == EINTR && CaughtEndingSignal() != 0) {
                throw RenderInterrupted{};
            }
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
    // A file system that is full or gone may say so only when the data reaches it.
    if (sync_ == Sync::OnCommit && ::fdatasync(descriptor_) != 0 && errno != EINVAL) {
        failWithSystemError();
    }
    if (unnamed_) {
        linkIn();
    } else {
        const unsigned flags = existing_ == Existing::Keep ? RENAME_NOREPLACE : 0;
        if (::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, name_.constData(), flags) !=
            0) {
            failWithSystemError();
        }
        temporary_.clear();
    }
    const int descriptor = std::exchange(descriptor_, -1);
    if (::close(descriptor) != 0) {
        failWithSystemError();
    }
}

void OutputFile::linkIn()
{
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(descriptor_);
    const auto link = [&](const QByteArray& at) {
        if (::linkat(AT_FDCWD, self.constData(), AT_FDCWD, at.constData(), AT_SYMLINK_FOLLOW) ==
            0) {
            return true;
        }
        // Without /proc, by the descriptor itself, which needs a privilege /proc does not.
        return errno == ENOENT &&
               ::linkat(descriptor_, "", AT_FDCWD, at.constData(), AT_EMPTY_PATH) == 0;
    };
    if (link(name_)) {
        return;
    }
    if (errno != EEXIST || existing_ == Existing::Keep) {
        failWithSystemError();
    }
    // A file stands at the name: the new one goes in by a rename over it, from a short
    // hidden name that stands for a moment only.
    for (int attempt = 0;; ++attempt) {
        const QByteArray hidden = hiddenNameIn(folder_);
        if (link(hidden)) {
            if (::rename(hidden.constData(), name_.constData()) != 0) {
                const int error = errno;
                ::unlink(hidden.constData());
                errno = error;
                failWithSystemError();
            }
            return;
        }
        if (errno != EEXIST || attempt == 10) {
            failWithSystemError();
        }
    }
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
    fail(systemError(errno));
}

void syncFolder(const QByteArray& folder)
{
    const int descriptor = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0 || ::syncfs(descriptor) != 0) {
        const int error = errno;
        if (descriptor >= 0) {
            ::close(descriptor);
        }
        failToWrite(displayName(folder), systemError(error));
    }
    ::close(descriptor);
}

} // namespace glimm::app
