#include "feeds/mqtt_client_process.h"

#include <QSocketNotifier>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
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

QString systemError(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

QString describeEnd(int status)
{
    if (WIFSIGNALED(status)) {
        return QStringLiteral("killed by signal %1, %2")
            .arg(WTERMSIG(status))
            .arg(QString::fromLocal8Bit(strsignal(WTERMSIG(status))));
    }
    return QStringLiteral("ended with status %1").arg(WEXITSTATUS(status));
}

} // namespace

MqttClientProcess::MqttClientProcess(RecordsHandler onRecords, EndHandler onEnd)
    : onRecords_(std::move(onRecords))
    , onEnd_(std::move(onEnd))
{
}

MqttClientProcess::~MqttClientProcess()
{
    stop(StopWaitMilliseconds);
}

std::optional<QString> MqttClientProcess::start(const QByteArray& program,
                                                const std::string& firstRecords)
{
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

    const pid_t child = ::fork();
    if (child < 0) {
        const int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return systemError(error);
    }
    if (child == 0) {
        // The socket is the child's standard input; its output and errors go nowhere, so
        // that a library's dying words do not reach the sign's standard error.
        ::dup2(ends[1], STDIN_FILENO);
        const int nothing = ::open("/dev/null", O_WRONLY);
        ::dup2(nothing, STDOUT_FILENO);
        ::dup2(nothing, STDERR_FILENO);
        ::syscall(SYS_close_range, 3U, ~0U, 0U);
        ::execve(argv[0], argv.data(), environment.data());
        ::_exit(127);
    }
    ::close(ends[1]);
    child_ = child;
    socket_ = ends[0];
    reader_ = std::make_unique<wire::RecordReader>(
        std::vector<wire::Kind>{wire::Kind::Text, wire::Kind::OwnText, wire::Kind::Switch,
                                wire::Kind::Direction, wire::Kind::Outage, wire::Kind::Notify,
                                wire::Kind::Dismiss, wire::Kind::Connected, wire::Kind::IdTaken});
    ::fcntl(socket_, F_SETFL, O_NONBLOCK);
    notifier_ = std::make_unique<QSocketNotifier>(socket_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { readAvailable(); });
    send(firstRecords);
    return std::nullopt;
}

void MqttClientProcess::send(const std::string& record)
{
    if (socket_ < 0) {
        return;
    }
    // Never waits, and a child that is gone raises no SIGPIPE: its end is seen when reading.
    [[maybe_unused]] const auto sent =
        ::send(socket_, record.data(), record.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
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
            end({}, EndingWaitMilliseconds);
            return;
        }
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
                end(QStringLiteral("it sent what it must not"), 0);
                return;
            }
            records.push_back(std::move(record));
        }
    }
    if (!records.empty()) {
        onRecords_(std::move(records));
    }
}

void MqttClientProcess::end(const QString& why, int waitMilliseconds)
{
    const QString ended = stop(waitMilliseconds);
    onEnd_(why.isEmpty() ? ended : why);
}

QString MqttClientProcess::stop(int waitMilliseconds)
{
    notifier_.reset();
    reader_.reset();
    if (socket_ >= 0) {
        // The child hears the sign go, says "offline" to the broker and ends.
        ::close(std::exchange(socket_, -1));
    }
    if (child_ <= 0) {
        return {};
    }
    int status = 0;
    pid_t ended = 0;
    for (int waited = 0;
         (ended = ::waitpid(child_, &status, WNOHANG)) == 0 && waited < waitMilliseconds;
         waited += 10) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (ended == 0) {
        ::kill(child_, SIGKILL);
        ::waitpid(child_, &status, 0);
    }
    child_ = -1;
    return describeEnd(status);
}

} // namespace glimm::app
