#pragma once

#include "text_feed.h"

#include <QByteArray>
#include <QFileSystemWatcher>
#include <QTimer>

namespace glimm::app {

// A message file read again whenever it changes, however it is replaced: written in place
// (in one write or several), renamed over (as editors and mv do), or deleted and made
// again. It is read once it has been quiet for QuietPeriod, so that a file half-written
// is never shown; a text that breaks the message rules is refused and the sign keeps
// its text, and a file that is gone leaves the text as it is until it is back.
class FollowedFile : public TextFeed {
    Q_OBJECT

public:
    static constexpr int QuietPeriod = 200;

    // Follows `path` (bytes, as the system names it), whose text now is `current`.
    FollowedFile(const QByteArray& path, const QString& current, QObject* parent = nullptr);

    // Reads the file now, as the quiet period's end would (for tests, which drive time).
    void readNow();

private:
    void changed();
    void watch();

    // What the file looked like at a moment: when it was written and how long it was.
    struct FileStamp {
        qint64 modified = -1;
        qint64 size = -1;
        qint64 changed = -1;
        bool operator==(const FileStamp&) const = default;
    };

    // The file's stamp now; all -1 while there is no file.
    FileStamp stamp() const;

    QByteArray path_;
    FileStamp lastRead_;
    // As the last change seen left it.
    FileStamp observed_;
    QString fileName_;
    QString shown_;
    QFileSystemWatcher watcher_;
    QTimer quiet_;
};

} // namespace glimm::app
