/*
 * Sends the bytes of one output either to standard output or to a save file, chosen by whether the
 * name is "-". The constructor opens the chosen one, and write() reaches it through device().
 * commit() comes last, and failures met on the way end in fail(), which throws.
 */
#include "output_file.h"

#include "frame_writer.h"
#include "message_text.h"

#include <cstdio>
#include <unistd.h>

namespace glimm::app {

OutputFile::OutputFile(const QByteArray& name)
    : name_(name)
    , file_(QFile::decodeName(name))
{
    if (name == "-") {
        if (isatty(STDOUT_FILENO) != 0) {
            fail(QStringLiteral("standard output is a terminal; redirect it to a file or a "
                                "program"));
        }
        if (!standardOutput_.open(stdout, QIODevice::WriteOnly)) {
            fail(standardOutput_.errorString());
        }
        // file_ stays unopened on this path, so commit() has to return before touching it.
        return;
    }
    if (!file_.open(QIODevice::WriteOnly)) {
        fail(file_.errorString());
    }
}

void OutputFile::write(const char* data, qsizetype size)
{
    // A short count is a failure just as -1 is.
    if (device().write(data, size) != size) {
        fail(device().errorString());
    }
}

QIODevice& OutputFile::device()
{
    // QFile and QSaveFile are siblings, so the cast gives both branches a common type.
    return name_ == "-" ? static_cast<QIODevice&>(standardOutput_) : file_;
}

void OutputFile::commit()
{
    if (name_ == "-") {
        if (!standardOutput_.flush()) {
            fail(standardOutput_.errorString());
        }
        return;
    }
    if (!file_.commit()) {
        fail(file_.errorString());
    }
}

QString OutputFile::shownName() const
{
    return name_ == "-" ? QStringLiteral("standard output") : displayName(name_);
}

void OutputFile::fail(const QString& reason) const
{
    throw RenderFailure(
        QStringLiteral("cannot write %1: %2").arg(shownName(), reason).toStdString());
}

} // namespace glimm::app
