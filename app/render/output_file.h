#pragma once

#include <QByteArray>
#include <QString>

namespace glimm::app {

// One output file of a render, named by the bytes the system has for it (which need not
// be UTF-8): written under a temporary name beside it and renamed into place by commit(),
// so that a render that fails leaves nothing half-written; "-" is standard output. Every
// failure throws RenderFailure naming the file and the reason the system gives.
class OutputFile {
public:
    // Whether commit() may put the file in place of one that stands at its name.
    enum class Existing { Replace, Keep };

    explicit OutputFile(const QByteArray& name, Existing existing = Existing::Replace);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const char* data, qsizetype size);
    // Puts the file in place (flushes standard output). With Existing::Keep, a file that
    // has come to stand at the name meanwhile is left alone and the commit fails.
    void commit();

    // The name as a person reads it, for messages.
    QString shownName() const;

private:
    static constexpr qsizetype BufferBytes = 64 * 1024;

    void flush();
    void writeThrough(const char* data, qsizetype size);
    [[noreturn]] void fail(const QString& reason) const;
    [[noreturn]] void failWithSystemError() const;

    QByteArray name_;
    Existing existing_;
    // The file being written, -1 once it is closed; its temporary name, empty for "-" and
    // once it is in place.
    int descriptor_ = -1;
    QByteArray temporary_;
    // What is written but not yet handed to the system.
    QByteArray buffer_;
};

// Throws the one line that says an output cannot be written, and why.
[[noreturn]] void failToWrite(const QString& shownName, const QString& reason);

} // namespace glimm::app
