#include "followed_file.h"

#include "message_text.h"

#include <QFileInfo>
#include <cstdio>

namespace glimm::app {

FollowedFile::FollowedFile(const QByteArray& path, const QString& current, QObject* parent)
    : TextFeed(parent)
    , path_(path)
    , fileName_(QFileInfo(QFile::decodeName(path)).absoluteFilePath())
    , shown_(current)
{
    quiet_.setSingleShot(true);
    quiet_.setInterval(QuietPeriod);
    connect(&quiet_, &QTimer::timeout, this, &FollowedFile::readNow);
    // The folder too: a file renamed over, or deleted and made again, is a new file that
    // the watch on the old one does not see.
    connect(&watcher_, &QFileSystemWatcher::fileChanged, this, &FollowedFile::changed);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &FollowedFile::changed);
    watch();
    observed_ = stamp();
}

FollowedFile::FileStamp FollowedFile::stamp() const
{
    const QFileInfo file(fileName_);
    if (!file.exists()) {
        return {};
    }
    return {file.fileTime(QFile::FileModificationTime).toMSecsSinceEpoch(), file.size(),
            file.metadataChangeTime().toMSecsSinceEpoch()};
}

void FollowedFile::changed()
{
    watch();
    // Other files in the folder change too: only a change to this one counts, or a busy
    // folder would keep the quiet period from ever ending.
    const FileStamp now = stamp();
    if (now == observed_) {
        return;
    }
    observed_ = now;
    // Every change starts the quiet period again: a file written in several goes is read
    // once, after the last.
    quiet_.start();
}

void FollowedFile::watch()
{
    const QString folder = QFileInfo(fileName_).absolutePath();
    if (!watcher_.directories().contains(folder)) {
        watcher_.addPath(folder);
    }
    if (!watcher_.files().contains(fileName_) && QFileInfo::exists(fileName_)) {
        watcher_.addPath(fileName_);
    }
}

void FollowedFile::readNow()
{
    watch();
    const FileStamp now = stamp();
    if (now == FileStamp{}) {
        // Gone, perhaps only for a moment: the text stays until the file is back.
        return;
    }
    // A file as it was last read: nothing to read again, and nothing to refuse twice.
    if (now == lastRead_) {
        return;
    }
    lastRead_ = now;
    const MessageText message = readMessageFile(path_);
    if (!message.ok()) {
        std::fprintf(stderr, "glimm: %s: %s; the sign keeps its text\n",
                     qPrintable(displayName(path_)), qPrintable(message.error));
        return;
    }
    if (message.text != shown_) {
        shown_ = message.text;
        emit textArrived(shown_);
    }
}

} // namespace glimm::app
