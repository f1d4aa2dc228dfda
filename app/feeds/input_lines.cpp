#include "feeds/input_lines.h"

#include "text/message_text.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace glimm::app {
namespace {

// Read in chunks: a notifier's wake-up says there is something, and one read() then
// takes what there is without waiting for more.
constexpr std::size_t ChunkBytes = 64 * 1024;

} // namespace

InputLines::InputLines(int descriptor, QObject* parent)
    : TextFeed(parent)
    , descriptor_(descriptor)
    , notifier_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this))
{
    connect(notifier_, &QSocketNotifier::activated, this, &InputLines::readAvailable);
}

void InputLines::readAvailable()
{
    char chunk[ChunkBytes];
    const ssize_t got = ::read(descriptor_, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return;
    }
    if (got < 0) {
        std::fprintf(stderr, "glimm: cannot read standard input: %s; the sign keeps its text\n",
                     std::strerror(errno));
        finish();
        return;
    }
    if (got == 0) {
        // A last line without its line end is a line all the same.
        if (!partial_.isEmpty() || skipping_) {
            take(std::exchange(partial_, {}));
        }
        handOver();
        finish();
        return;
    }
    QByteArrayView rest(chunk, got);
    while (!rest.isEmpty()) {
        const qsizetype end = rest.indexOf('\n');
        const QByteArrayView piece = end < 0 ? rest : rest.first(end);
        if (!skipping_) {
            // Never more than one byte past the limit is kept: enough to know it is past.
            const qsizetype room = MaxMessageBytes + 2 - partial_.size();
            partial_.append(piece.first(std::min(room, piece.size())));
            skipping_ = partial_.size() > MaxMessageBytes + 1;
        }
        if (end < 0) {
            break;
        }
        take(std::exchange(partial_, {}));
        rest = rest.sliced(end + 1);
    }
    handOver();
}

void InputLines::handOver()
{
    // Of the lines one read brought, only the last counts: each would replace the one
    // before before anybody could read it, and a fast writer would hold the window up.
    if (newest_) {
        emit textArrived(*std::exchange(newest_, std::nullopt));
    }
}

void InputLines::take(QByteArray line)
{
    ++lineNumber_;
    if (std::exchange(skipping_, false)) {
        refuse(QStringLiteral("the line is longer than 1 MiB"));
        return;
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const MessageText message = decodeMessage(line);
    if (!message.ok()) {
        refuse(message.error);
        return;
    }
    newest_ = message.text;
}

void InputLines::refuse(const QString& why)
{
    refusals_.say(QStringLiteral("standard input"),
                  QStringLiteral("standard input, line %1: %2; skipped").arg(lineNumber_).arg(why));
}

void InputLines::finish()
{
    delete std::exchange(notifier_, nullptr);
    emit ended();
}

} // namespace glimm::app
