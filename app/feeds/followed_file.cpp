#include "feeds/followed_file.h"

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

QByteArray folderOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0) {
        return QByteArrayLiteral(".");
    }
    return slash == 0 ? QByteArrayLiteral("/") : path.first(slash);
}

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
    connect(&longestWait_, &QTimer::timeout, this, &FollowedFile::readNow);
    // A coarse timer: the system may fold its wake-ups in with others'.
    pathCheck_.setTimerType(Qt::VeryCoarseTimer);
    pathCheck_.setInterval(PathCheckInterval);
    connect(&pathCheck_, &QTimer::timeout, this, &FollowedFile::changed);
    pathCheck_.start();
    watch();
    // The file was read before anything watched it: a change in between would otherwise
    // wait for the next one.
    observed_ = stampOf(path_);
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
    // What changed does not matter, only that something did: the stamps tell the rest.
    alignas(inotify_event) char events[4096];
    while (::read(inotify_, events, sizeof events) > 0) {
    }
    changed();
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
    // Every change starts the quiet period again, so that a file written in several goes
    // is read once, after the last; but a burst is read at the latest LongestWait after
    // its first change, however long it goes on.
    quiet_.start();
    if (!longestWait_.isActive()) {
        longestWait_.start();
    }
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
    lastRead_ = now;
    const MessageText message = readFollowedFile(path_);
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
