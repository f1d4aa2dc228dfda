#pragma once

#include "feeds/text_feed.h"

#include <QByteArray>
#include <QTimer>
#include <sys/inotify.h>
#include <sys/types.h>

class QSocketNotifier;

namespace glimm::app {

// A message file read again whenever it changes, however it is replaced: written in place
// (in one write or several), renamed over (as editors and mv do), deleted and made again,
// or reached anew because a link or a folder on its path was swapped (as deploys do).
//
// A file half-written is never shown. One that its writer has closed, or that was renamed
// in, is read once it has been quiet for QuietPeriod, and at the latest LongestWait after
// the first change of a burst, so that a file rewritten without pause still shows; but an
// empty one only once it has stayed empty for QuietPeriod, since a writer that truncates
// it writes a moment later. One that a writer still holds open is read only once it has
// been quiet for HeldOpenQuietPeriod, or at the latest HeldOpenLongestWait after the writer
// was first seen, whatever wait was running when the writer took it up; its close starts
// the short wait. A text that ends partway through a character waits for the rest, and is
// refused only if it stays so.
//
// A text that breaks the message rules, or something that is not a regular file, is
// refused in one line and the sign keeps its text; a file that is gone leaves the text as
// it is until it is back. One that is not there yet is waited for, said once.
class FollowedFile : public TextFeed {
    Q_OBJECT

public:
    static constexpr int QuietPeriod = 200;
    static constexpr int LongestWait = 2000;
    static constexpr int HeldOpenQuietPeriod = 10'000;
    static constexpr int HeldOpenLongestWait = 60'000;
    // How often the path is looked up again, for swaps that the system tells no watch of
    // (a link or a folder further up the path).
    static constexpr int PathCheckInterval = 1000;

    // Follows `path` (bytes, as the system names it), whose text was `current` when it was
    // read at start; it is read once more now that it is watched, for a change made since.
    FollowedFile(const QByteArray& path, const QString& current, QObject* parent = nullptr);
    ~FollowedFile() override;

    // Reads the file now, as the quiet period's end would (for tests, which drive time).
    void readNow();

private:
    // What stands at the path at a moment: which file it is and how it was last written.
    struct FileStamp {
        dev_t device = 0;
        ino_t inode = 0;
        mode_t type = 0;
        qint64 size = -1;
        qint64 modifiedNs = -1;
        qint64 changedNs = -1;
        bool operator==(const FileStamp&) const = default;
    };

    // The stamp of what the path names now, through any links; empty when nothing.
    static FileStamp stampOf(const QByteArray& path);

    void takeWatchEvents();
    // Starts the waits for a change anew, as long as the writer's state asks.
    void startWaits();
    // The longest wait is over: the file is read unless it is empty for a moment only.
    void longestWaitOver();
    // Follows what the events say of the file's writer: one that writes holds it open
    // until its close is seen, or the file is renamed, made or deleted.
    void noteEvent(const inotify_event& event);
    void changed();
    void watch();
    void refuse(const QString& why) const;

    QByteArray path_;
    QByteArray folder_;
    FileStamp lastRead_;
    // As the last change seen left it.
    FileStamp observed_;
    QString shown_;
    // A writer has changed the file and not yet closed it.
    bool heldOpen_ = false;
    // Whether the longest wait running is a held file's.
    bool heldWait_ = false;
    // The last read ended partway through a character, at this stamp: refused if nothing
    // more comes.
    FileStamp cutShort_;
    // inotify, by the bytes of the names: the folder (for files renamed over, deleted and
    // made again) and the file itself, each as the path names it when last looked up.
    int inotify_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    int folderWatch_ = -1;
    int fileWatch_ = -1;
    FileStamp watchedFolder_;
    QTimer quiet_;
    QTimer longestWait_;
    QTimer pathCheck_;
};

} // namespace glimm::app
