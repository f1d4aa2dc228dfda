#include "feeds/followed_file.h"

#include "text/file_path.h"
#include "text/message_text.h"

#include <QSocketNotifier>
#include <cstdio>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimm::app {
namespace {

constexpr uint32_t FolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY |
                                  IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF |
                                  IN_ONLYDIR;
constexpr uint32_t FileEvents =
    IN_MODIFY | IN_CLOSE_WRITE | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;

qint64 nanoseconds(const timespec& time)
{
    return static_cast<qint64>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

FollowedFile::FollowedFile(const QByteArray& path, const QString& current, QObject* parent)
    : TextFeed(parent)
    , path_(path)
    , folder_(folderOf(path))
    , shown_(current)
    , inotify_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (inotify_ >= 0) {
        notifier_ = new QSocketNotifier(inotify_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &FollowedFile::takeWatchEvents);
    }
    quiet_.setSingleShot(true);
    quiet_.setInterval(QuietPeriod);
    longestWait_.setSingleShot(true);
    longestWait_.setInterval(LongestWait);
    connect(&quiet_, &QTimer::timeout, this, &FollowedFile::readNow);
    connect(&longestWait_, &QTimer::timeout, this, &FollowedFile::longestWaitOver);
    // A coarse timer: the system may fold its wake-ups in with others'.
    pathCheck_.setTimerType(Qt::VeryCoarseTimer);
    pathCheck_.setInterval(PathCheckInterval);
    connect(&pathCheck_, &QTimer::timeout, this, &FollowedFile::changed);
    pathCheck_.start();
    watch();
    // The file was read before anything watched it: a change in between would otherwise
    // wait for the next one.
    observed_ = stampOf(path_);
    if (observed_ == FileStamp{}) {
        std::fprintf(stderr, "glimm: %s does not exist yet; the sign shows it once it does\n",
                     qPrintable(displayName(path_)));
    }
    quiet_.start();
}

FollowedFile::~FollowedFile()
{
    if (inotify_ >= 0) {
        delete notifier_;
        ::close(inotify_);
    }
}

FollowedFile::FileStamp FollowedFile::stampOf(const QByteArray& path)
{
    struct stat status {};
    if (::stat(path.constData(), &status) != 0) {
        return {};
    }
    return {status.st_dev,
            status.st_ino,
            static_cast<mode_t>(status.st_mode & S_IFMT),
            static_cast<qint64>(status.st_size),
            nanoseconds(status.st_mtim),
            nanoseconds(status.st_ctim)};
}

void FollowedFile::takeWatchEvents()
{
    // Whether the file changed is told by its stamps; the events tell whether its writer
    // has finished with it.
    const bool wasHeld = heldOpen_;
    alignas(inotify_event) char events[4096];
    for (ssize_t got; (got = ::read(inotify_, events, sizeof events)) > 0;) {
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(events + at);
            noteEvent(*event);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (wasHeld != heldOpen_ && quiet_.isActive()) {
        // A writer has taken the file up, or let it go, with no change to its stamps (a
        // close after the last write): the waits follow it all the same.
        startWaits();
    }
    changed();
}

void FollowedFile::noteEvent(const inotify_event& event)
{
    const bool thisFile =
        event.wd == fileWatch_ ||
        (event.wd == folderWatch_ && event.len > 0 &&
         baseNameOf(path_) ==
             QByteArray(event.name, static_cast<qsizetype>(qstrnlen(event.name, event.len))));
    if (!thisFile) {
        return;
    }
    if ((event.mask & IN_MODIFY) != 0) {
        heldOpen_ = true;
    }
    if ((event.mask & (IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_CREATE | IN_DELETE |
                       IN_DELETE_SELF | IN_MOVE_SELF)) != 0) {
        heldOpen_ = false;
    }
}

void FollowedFile::changed()
{
    watch();
    // Other files in the folder change too: only a change to this one counts, or a busy
    // folder would keep the quiet period from ever ending.
    const FileStamp now = stampOf(path_);
    if (now == observed_) {
        return;
    }
    observed_ = now;
    startWaits();
}

void FollowedFile::startWaits()
{
    // Every change starts the quiet period again, so that a file written in several goes
    // is read once, after the last; but a burst is read at the latest after the longest
    // wait from its first change, however long it goes on. A writer that holds the file
    // open may be only halfway through: it is given longer, from when it was seen, even
    // when a closed write's shorter wait was running; once it lets go, the shorter wait
    // starts from then.
    quiet_.start(heldOpen_ ? HeldOpenQuietPeriod : QuietPeriod);
    if (!longestWait_.isActive() || heldWait_ != heldOpen_) {
        longestWait_.start(heldOpen_ ? HeldOpenLongestWait : LongestWait);
        heldWait_ = heldOpen_;
    }
}

void FollowedFile::longestWaitOver()
{
    if (stampOf(path_).size == 0) {
        // Emptied, most likely to be written again in a moment: read once it has stayed
        // empty for the quiet period, or once it holds something.
        longestWait_.start(QuietPeriod);
        return;
    }
    readNow();
}

void FollowedFile::watch()
{
    if (inotify_ < 0) {
        return;
    }
    // The folder the path names now, which a swapped link or a renamed folder changes.
    const FileStamp folder = stampOf(folder_);
    if (folder != watchedFolder_ || folderWatch_ < 0) {
        if (folderWatch_ >= 0) {
            ::inotify_rm_watch(inotify_, folderWatch_);
        }
        folderWatch_ = ::inotify_add_watch(inotify_, folder_.constData(), FolderEvents);
        watchedFolder_ = folder;
    }
    const int file = ::inotify_add_watch(inotify_, path_.constData(), FileEvents);
    if (file != fileWatch_ && fileWatch_ >= 0 && fileWatch_ != folderWatch_) {
        ::inotify_rm_watch(inotify_, fileWatch_);
    }
    fileWatch_ = file;
}

void FollowedFile::readNow()
{
    quiet_.stop();
    longestWait_.stop();
    watch();
    const FileStamp now = stampOf(path_);
    if (now == FileStamp{}) {
        // Gone, perhaps only for a moment: the text stays until the file is back.
        return;
    }
    // A file as it was last read: nothing to read again, and nothing to refuse twice.
    if (now == lastRead_) {
        return;
    }
    const MessageText message = readFollowedFile(path_);
    if (message.cutShort && now != cutShort_) {
        // The rest of the character may be on its way: read again once the file has been
        // quiet for long, and refused then if it is still cut short.
        cutShort_ = now;
        quiet_.start(HeldOpenQuietPeriod);
        return;
    }
    lastRead_ = now;
    if (!message.ok()) {
        refuse(message.error);
        return;
    }
    if (message.text != shown_) {
        shown_ = message.text;
        emit textArrived(shown_);
    }
}

void FollowedFile::refuse(const QString& why) const
{
    std::fprintf(stderr, "glimm: %s: %s; the sign keeps its text\n", qPrintable(displayName(path_)),
                 qPrintable(why));
}

} // namespace glimm::app
