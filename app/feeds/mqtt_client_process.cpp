#include "feeds/mqtt_client_process.h"

#include <QSocketNotifier>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace glimm::app {
namespace {

namespace wire = mqtt_wire;

// What one wake-up reads at most, so that a child with much to say cannot hold up the
// window: the rest is read on the next.
constexpr std::size_t ChunkBytes = 64 * 1024;
constexpr int ChunksPerWake = 4;
constexpr int EndingWaitMilliseconds = 200;
// Where there is no pidfd, how often an ending child is looked for.
constexpr int ReapPollMilliseconds = 10;

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// How a child ended, as waitpid() said it; waitpid fails only for a child that is not
// ours to wait for, said as it is, never as an exit status it did not have.
QString describeEnd(pid_t waited, int status)
{
    if (waited < 0) {
        return QStringLiteral("could not be waited for: %1").arg(systemError(errno));
    }
    if (WIFSIGNALED(status)) {
        return QStringLiteral("killed by signal %1, %2")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    }
    return QStringLiteral("ended with status %1").arg(WEXITSTATUS(status));
}

// Whether a record of `kind` counts against MaxQueuedBytes: states are bounded by their
// kinds, and the settings come once.
bool bounded(mqtt_wire::Kind kind)
{
    return !wire::replacesEarlier(kind) && kind != wire::Kind::Settings;
}

int openPidfd(pid_t pid)
{
#ifdef SYS_pidfd_open
    const long descriptor = ::syscall(SYS_pidfd_open, pid, 0);
    if (descriptor >= 0) {
        ::fcntl(static_cast<int>(descriptor), F_SETFD, FD_CLOEXEC);
        return static_cast<int>(descriptor);
    }
#else
    (void)pid;
#endif
    return -1;
}

// In the child, between fork() and exec(): only calls that are safe in a copy of a
// threaded process. Closes every descriptor from 3 on.
void closeInheritedDescriptors(int highest)
{
    if (::syscall(SYS_close_range, 3U, ~0U, 0U) == 0) {
        return;
    }
    for (int descriptor = 3; descriptor <= highest; ++descriptor) {
        ::close(descriptor);
    }
}

} // namespace

MqttClientProcess::MqttClientProcess(RecordsHandler onRecords, EndHandler onEnd)
    : onRecords_(std::move(onRecords))
    , onEnd_(std::move(onEnd))
{
    killTimer_.setSingleShot(true);
    QObject::connect(&killTimer_, &QTimer::timeout, [this] {
        if (child_ > 0) {
            ::kill(child_, SIGKILL);
        }
    });
    reapTimer_.setInterval(ReapPollMilliseconds);
    QObject::connect(&reapTimer_, &QTimer::timeout, [this] { reap(); });
    QObject::connect(&pingTimer_, &QTimer::timeout, [this] {
        if (socket_ < 0) {
            return;
        }
        if (heard_.hasExpired(answerPatience_.count())) {
            finish(QStringLiteral("it did not answer for %1 s and was ended")
                       .arg(static_cast<double>(answerPatience_.count()) / 1000.0),
                   0);
            return;
        }
        send(wire::Kind::Ping, {});
    });
}

void MqttClientProcess::watchAnswers(std::chrono::milliseconds patience)
{
    answerPatience_ = patience;
    // Asked several times a patience, so that one answer late by a little is no end.
    pingTimer_.start(
        std::max<std::chrono::milliseconds>(patience / 4, std::chrono::milliseconds(1)));
    heard_.start();
}

MqttClientProcess::~MqttClientProcess()
{
    stop(StopWaitMilliseconds);
}

std::optional<QString> MqttClientProcess::start(const QByteArray& program, std::string firstRecords)
{
    if (child_ > 0) {
        return QStringLiteral("the client before it has not ended yet");
    }
    int ends[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
        return systemError(errno);
    }
    // Everything the child needs is made before fork(): after it, only calls that are safe
    // in a copy of a threaded process. The password goes over the socket, never into the
    // child's environment.
    QByteArray programCopy = program;
    std::vector<char*> argv{programCopy.data(), nullptr};
    std::vector<char*> environment;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "GLIMM_MQTT_PASSWORD=", 20) != 0) {
            environment.push_back(*variable);
        }
    }
    environment.push_back(nullptr);
    const int highestDescriptor = static_cast<int>(::sysconf(_SC_OPEN_MAX));

    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return systemError(error);
    }
    if (child == 0) {
        // The socket is the child's standard input; its output and errors go nowhere, so
        // that a library's dying words do not reach the sign's standard error. A child
        // that cannot be set up so ends at once, and the sign says so.
        const int nothing = ::open("/dev/null", O_WRONLY);
        if (nothing < 0 || ::dup2(ends[1], STDIN_FILENO) < 0 ||
            ::dup2(nothing, STDOUT_FILENO) < 0 || ::dup2(nothing, STDERR_FILENO) < 0) {
            ::_exit(127);
        }
        closeInheritedDescriptors(highestDescriptor);
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    heard_.start();
    child_ = child;
    childEnd_ = openPidfd(child);
    socket_ = ends[0];
    reader_ = std::make_unique<wire::RecordReader>(std::vector<wire::Kind>{
        wire::Kind::Text, wire::Kind::OwnText, wire::Kind::Switch, wire::Kind::Direction,
        wire::Kind::Outage, wire::Kind::Notify, wire::Kind::Dismiss, wire::Kind::Connected,
        wire::Kind::IdTaken, wire::Kind::Said, wire::Kind::Forgotten, wire::Kind::Pong});
    ::fcntl(socket_, F_SETFL, O_NONBLOCK);
    readable_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    QObject::connect(readable_.get(), &QSocketNotifier::activated, [this] { readAvailable(); });
    writable_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Write);
    writable_->setEnabled(false);
    QObject::connect(writable_.get(), &QSocketNotifier::activated, [this] { flush(); });
    queue_.push_back({wire::Kind::Settings, std::move(firstRecords)});
    flush();
    return std::nullopt;
}

bool MqttClientProcess::send(mqtt_wire::Kind kind, std::string_view payload)
{
    if (socket_ < 0) {
        return true;
    }
    std::string record;
    wire::appendRecord(record, kind, payload);
    if (wire::replacesEarlier(kind)) {
        // Only the newest state counts: one still waiting, and not begun, makes way for it,
        // and the newer goes last, after whatever came between.
        const auto first = queue_.begin() + (writtenOfFirst_ > 0 ? 1 : 0);
        const auto older = std::find_if(first, queue_.end(),
                                        [kind](const Outgoing& out) { return out.kind == kind; });
        if (older != queue_.end()) {
            queue_.erase(older);
        }
    } else if (queuedBytes_ + record.size() > MaxQueuedBytes) {
        return false;
    }
    if (bounded(kind)) {
        queuedBytes_ += record.size();
    }
    const bool idle = queue_.empty();
    queue_.push_back({kind, std::move(record)});
    if (idle) {
        flush();
    }
    return true;
}

std::size_t MqttClientProcess::queuedBytes() const
{
    std::size_t bytes = 0;
    for (const Outgoing& out : queue_) {
        bytes += out.bytes.size();
    }
    return bytes - writtenOfFirst_;
}

void MqttClientProcess::flush()
{
    while (!queue_.empty()) {
        Outgoing& first = queue_.front();
        // A child that is gone raises no SIGPIPE: its end is seen when reading.
        const ssize_t written =
            ::send(socket_, first.bytes.data() + writtenOfFirst_,
                   first.bytes.size() - writtenOfFirst_, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            writable_->setEnabled(true);
            return;
        }
        if (written < 0) {
            // The child has gone; what waited for it goes with it.
            queue_.clear();
            writtenOfFirst_ = 0;
            queuedBytes_ = 0;
            break;
        }
        writtenOfFirst_ += static_cast<std::size_t>(written);
        if (writtenOfFirst_ == first.bytes.size()) {
            if (bounded(first.kind)) {
                queuedBytes_ -= first.bytes.size();
            }
            queue_.pop_front();
            writtenOfFirst_ = 0;
        }
    }
    writable_->setEnabled(false);
}

void MqttClientProcess::readAvailable()
{
    Records records;
    wire::RecordReader::Record record;
    char chunk[ChunkBytes];
    for (int i = 0; i < ChunksPerWake; ++i) {
        const ssize_t got = ::read(socket_, chunk, sizeof chunk);
        if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
            break;
        }
        if (got <= 0) {
            if (!records.empty()) {
                onRecords_(std::move(records));
            }
            // Closed by a child that is ending: it is given a moment to finish, so that
            // what ended it is told rather than the kill that would follow.
            finish({}, EndingWaitMilliseconds);
            return;
        }
        heard_.start();
        reader_->append(chunk, static_cast<std::size_t>(got));
        for (;;) {
            const auto status = reader_->next(record);
            if (status == wire::RecordReader::Status::NeedMore) {
                break;
            }
            if (status == wire::RecordReader::Status::Broken) {
                if (!records.empty()) {
                    onRecords_(std::move(records));
                }
                finish(QStringLiteral("it sent what it must not"), 0);
                return;
            }
            records.push_back(std::move(record));
        }
    }
    if (!records.empty()) {
        onRecords_(std::move(records));
    }
}

void MqttClientProcess::closeSocket()
{
    readable_.reset();
    writable_.reset();
    reader_.reset();
    queue_.clear();
    writtenOfFirst_ = 0;
    queuedBytes_ = 0;
    if (socket_ >= 0) {
        // The child hears the sign go, says "offline" to the broker and ends.
        ::close(std::exchange(socket_, -1));
    }
}

void MqttClientProcess::finish(const QString& why, int graceMilliseconds)
{
    closeSocket();
    if (child_ <= 0) {
        // Reaped already: kill(-1) and waitpid(-1) would reach every process and child.
        return;
    }
    endingWhy_ = why;
    if (reap()) {
        return;
    }
    if (graceMilliseconds == 0) {
        ::kill(child_, SIGKILL);
    } else {
        killTimer_.start(graceMilliseconds);
    }
    if (childEnd_ >= 0) {
        ended_ = std::make_unique<QSocketNotifier>(childEnd_, QSocketNotifier::Read);
        QObject::connect(ended_.get(), &QSocketNotifier::activated, [this] { reap(); });
    } else {
        reapTimer_.start();
    }
}

bool MqttClientProcess::reap()
{
    if (child_ <= 0) {
        return true;
    }
    int status = 0;
    const pid_t ended = ::waitpid(child_, &status, WNOHANG);
    if (ended == 0) {
        return false;
    }
    const QString how = describeEnd(ended, status);
    forgetChild();
    const bool clean =
        endingWhy_.isEmpty() && ended > 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    onEnd_(endingWhy_.isEmpty() ? how : std::exchange(endingWhy_, {}), clean);
    return true;
}

void MqttClientProcess::forgetChild()
{
    killTimer_.stop();
    reapTimer_.stop();
    ended_.reset();
    if (childEnd_ >= 0) {
        ::close(std::exchange(childEnd_, -1));
    }
    child_ = -1;
}

QString MqttClientProcess::stop(int waitMilliseconds)
{
    closeSocket();
    endingWhy_.clear();
    if (child_ <= 0) {
        return {};
    }
    int status = 0;
    pid_t ended = ::waitpid(child_, &status, WNOHANG);
    if (ended == 0 && childEnd_ >= 0) {
        // The pidfd becomes readable as the child ends: one wait, no polling.
        pollfd end{childEnd_, POLLIN, 0};
        while (::poll(&end, 1, waitMilliseconds) < 0 && errno == EINTR) {
        }
        ended = ::waitpid(child_, &status, WNOHANG);
    } else if (ended == 0) {
        for (int waited = 0; ended == 0 && waited < waitMilliseconds;
             waited += ReapPollMilliseconds) {
            ::usleep(ReapPollMilliseconds * 1000);
            ended = ::waitpid(child_, &status, WNOHANG);
        }
    }
    if (ended == 0) {
        ::kill(child_, SIGKILL);
        ended = ::waitpid(child_, &status, 0);
    }
    const QString how = describeEnd(ended, status);
    forgetChild();
    return how;
}

} // namespace glimm::app
