#include "input_lines.h"

#include "message_text.h"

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

void refuse(qint64 line, const QString& why)
{
    std::fprintf(stderr, "glimm: standard input, line %lld: %s; skipped\n",
                 static_cast<long long>(line), qPrintable(why));
}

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
}

void InputLines::take(QByteArray line)
{
    ++lineNumber_;
    if (std::exchange(skipping_, false)) {
        refuse(lineNumber_, QStringLiteral("the line is longer than 1 MiB"));
        return;
    }
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    const MessageText message = decodeMessage(line);
    if (!message.ok()) {
        refuse(lineNumber_, message.error);
        return;
    }
    emit textArrived(message.text);
}

void InputLines::finish()
{
    delete std::exchange(notifier_, nullptr);
    emit ended();
}

} // namespace glimm::app
