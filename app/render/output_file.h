#pragma once

#include <QByteArray>
#include <QString>
#include <sys/types.h>

namespace glimm::app {

// One output file of a render, named by the bytes the system has for it (which need not
// be UTF-8): written unnamed (or, where the file system cannot, under a short hidden name
// beside it) and linked into place by commit(), so that a render that fails, or is killed,
// leaves nothing half-written; "-" is standard output. A file that stands at the name is
// replaced only if it is a regular file of one name that its owner may write, and keeps
// its permissions; anything else (a pipe, a device, a link, a file with other names) is
// refused. Every failure throws RenderFailure naming the file and the reason.
class OutputFile {
public:
    // Whether commit() may put the file in place of one that stands at its name.
    enum class Existing { Replace, Keep };
    // Whether commit() waits for the data to reach the disk: a writer of many files syncs
    // them once, when it has written them all (see syncFolderOf).
    enum class Sync { OnCommit, Later };

    explicit OutputFile(const QByteArray& name, Existing existing = Existing::Replace,
                        Sync sync = Sync::OnCommit);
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

    // Makes the file to write, unnamed where the file system allows.
    void create(mode_t keptMode);
    // Links the unnamed file in at the name.
    void linkIn();
    void flush();
    void writeThrough(const char* data, qsizetype size);
    [[noreturn]] void fail(const QString& reason) const;
    [[noreturn]] void failWithSystemError() const;

    QByteArray name_;
    QByteArray folder_;
    Existing existing_;
    Sync sync_;
    // The file being written, -1 once it is closed.
    int descriptor_ = -1;
    // Whether it has no name yet (O_TMPFILE); otherwise its hidden name, empty for "-" and
    // once it is in place.
    bool unnamed_ = false;
    QByteArray temporary_;
    // What is written but not yet handed to the system.
    QByteArray buffer_;
};

// Throws the one line that says an output cannot be written, and why.
[[noreturn]] void failToWrite(const QString& shownName, const QString& reason);

// Waits until what was written under `folder` has reached the disk: once for a render of
// many files. Throws as OutputFile does.
void syncFolder(const QByteArray& folder);

} // namespace glimm::app
