#pragma once

#include <QByteArray>
#include <QFile>
#include <QSaveFile>

namespace glimm::app {

// One output file of a render: written under a temporary name beside it and renamed into
// place by commit(), so that a render that fails leaves nothing half-written; "-" is
// standard output. Every failure throws RenderFailure naming the file and the reason.
class OutputFile {
public:
    explicit OutputFile(const QByteArray& name);
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const char* data, qsizetype size);
    QIODevice& device();
    // Puts the file in place (flushes standard output).
    void commit();

    // The name as a person reads it, for messages.
    QString shownName() const;

private:
    [[noreturn]] void fail(const QString& reason) const;

    QByteArray name_;
    QSaveFile file_;
    QFile standardOutput_;
};

} // namespace glimm::app
