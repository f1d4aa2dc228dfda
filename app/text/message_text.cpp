#include "text/message_text.h"

#include <QFile>
#include <QStringDecoder>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimm::app {
namespace {

const QByteArray ByteOrderMark("\xEF\xBB\xBF");
const QString TooLarge = QStringLiteral("larger than 1 MiB: a sign shows a message, not a book");

// The encoding a byte-order mark other than UTF-8's names, if `bytes` starts with one.
QString foreignEncoding(const QByteArray& bytes)
{
    // UTF-32's little-endian mark starts with UTF-16's: look for the longer one first.
    if (bytes.startsWith(QByteArray("\xFF\xFE\0\0", 4)) ||
        bytes.startsWith(QByteArray("\0\0\xFE\xFF", 4))) {
        return QStringLiteral("UTF-32");
    }
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        return QStringLiteral("UTF-16");
    }
    return {};
}

QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// Whether the bytes from `at` on are the start of one well-formed character, cut short:
// what a writer that has not finished leaves at the end.
bool cutShortAt(const QByteArray& bytes, qsizetype at)
{
    const QByteArray tail = bytes.mid(at);
    const auto lead = static_cast<unsigned char>(tail.front());
    const int length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (tail.size() >= length) {
        return false;
    }
    // Completed with the smallest bytes that may follow, it must be well formed.
    QByteArray completed = tail;
    if (completed.size() == 1) {
        completed += lead == 0xE0 ? '\xA0' : lead == 0xF0 ? '\x90' : '\x80';
    }
    while (completed.size() < length) {
        completed += '\x80';
    }
    return !firstInvalidUtf8(completed);
}

} // namespace

QByteArray utf8Prefix(const QByteArray& bytes, qsizetype most)
{
    if (bytes.size() <= most) {
        return bytes;
    }
    QByteArray cut = bytes.first(most);
    // The character the cut falls in goes whole: its continuation bytes, then its lead.
    while (!cut.isEmpty() && (static_cast<unsigned char>(cut.back()) & 0xC0) == 0x80) {
        cut.chop(1);
    }
    if (!cut.isEmpty() && static_cast<unsigned char>(cut.back()) >= 0xC0) {
        cut.chop(1);
    }
    return cut;
}

std::optional<qsizetype> firstInvalidUtf8(const QByteArray& bytes)
{
    const auto* const data = reinterpret_cast<const unsigned char*>(bytes.constData());
    const qsizetype size = bytes.size();
    qsizetype at = 0;
    while (at < size) {
        const unsigned char lead = data[at];
        if (lead < 0x80) {
            ++at;
            continue;
        }
        // How many bytes follow the lead, and the range the first of them must lie in:
        // that range is what rules out overlong forms, surrogates and values past U+10FFFF.
        int following = 0;
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            following = 3;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return at;
        }
        // A sequence cut short or broken is wrong from its lead byte on.
        for (int i = 1; i <= following; ++i) {
            if (at + i >= size) {
                return at;
            }
            const unsigned char byte = data[at + i];
            if (i == 1 ? (byte < low || byte > high) : !isContinuation(byte)) {
                return at;
            }
        }
        at += following + 1;
    }
    return std::nullopt;
}

MessageText decodeMessage(const QByteArray& bytes)
{
    if (const QString encoding = foreignEncoding(bytes); !encoding.isEmpty()) {
        return {{}, QStringLiteral("%1: save it as UTF-8").arg(encoding)};
    }
    if (bytes.size() > MaxMessageBytes) {
        return {{}, TooLarge};
    }
    if (bytes.contains('\0')) {
        return {{}, QStringLiteral("holds NUL bytes: this is data, not text")};
    }
    if (const auto invalid = firstInvalidUtf8(bytes)) {
        const auto byte = static_cast<unsigned char>(bytes[*invalid]);
        return {{},
                QStringLiteral("not valid UTF-8 (byte 0x%1 at offset %2)")
                    .arg(QString::number(byte, 16).toUpper().rightJustified(2, u'0'))
                    .arg(*invalid),
                cutShortAt(bytes, *invalid)};
    }
    // One mark is the file's; a second one would be text. The decoder is told to keep
    // marks, or it would drop the second one too.
    const qsizetype mark = bytes.startsWith(ByteOrderMark) ? ByteOrderMark.size() : 0;
    QStringDecoder decoder(QStringConverter::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return {decoder.decode(QByteArrayView(bytes).sliced(mark)), {}};
}

MessageText readMessage(QIODevice& device)
{
    // One byte past the limit tells a file that is too large from one exactly at it.
    QByteArray bytes(MaxMessageBytes + 1, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < bytes.size()) {
        const qint64 got = device.read(bytes.data() + size, bytes.size() - size);
        if (got < 0) {
            return {{}, device.errorString()};
        }
        if (got == 0) {
            break;
        }
        size += got;
    }
    bytes.truncate(size);
    return decodeMessage(bytes);
}

namespace {

enum class Kinds { AnyButADirectory, RegularOnly };

// Opens `path` by its bytes, as the system names it: decoded into text first, a name that
// is not UTF-8 would name another file or none. `flags` go to open(); what the open file
// turns out to be is checked on the file itself, not on the name, which may have changed.
MessageText readNamedFile(const QByteArray& path, int flags, Kinds kinds)
{
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY | flags);
    if (descriptor < 0) {
        return {{}, systemError()};
    }
    struct stat status {};
    QString why;
    if (::fstat(descriptor, &status) != 0) {
        why = systemError();
    } else if (S_ISDIR(status.st_mode)) {
        why = QStringLiteral("is a directory");
    } else if (kinds == Kinds::RegularOnly && !S_ISREG(status.st_mode)) {
        why = QStringLiteral("not a regular file; a pipe, device or socket cannot be followed");
    }
    QFile file;
    if (why.isEmpty() &&
        !file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        why = file.errorString();
    }
    if (!why.isEmpty()) {
        ::close(descriptor);
        return {{}, why};
    }
    return readMessage(file);
}

} // namespace

MessageText readMessageFile(const QByteArray& path)
{
    if (path == "-") {
        QFile file;
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            return {{}, file.errorString()};
        }
        return readMessage(file);
    }
    // At start a pipe is welcome (glimm --file <(some-command)): it is read to its end
    // before any window opens.
    return readNamedFile(path, 0, Kinds::AnyButADirectory);
}

MessageText readFollowedFile(const QByteArray& path)
{
    return readNamedFile(path, O_NONBLOCK, Kinds::RegularOnly);
}

QString displayName(const QByteArray& path)
{
    QString name;
    qsizetype at = 0;
    while (at < path.size()) {
        const QByteArray rest = path.mid(at);
        const qsizetype valid = firstInvalidUtf8(rest).value_or(rest.size());
        for (const QChar ch : QString::fromUtf8(rest.first(valid))) {
            switch (ch.unicode()) {
            case u'\n':
                name += QLatin1String("\\n");
                break;
            case u'\t':
                name += QLatin1String("\\t");
                break;
            case u'\r':
                name += QLatin1String("\\r");
                break;
            default:
                if (ch.category() == QChar::Other_Control) {
                    name += QStringLiteral("\\u%1").arg(ch.unicode(), 4, 16, QChar(u'0'));
                } else {
                    name += ch;
                }
            }
        }
        at += valid;
        if (at < path.size()) {
            name += QStringLiteral("\\x%1").arg(static_cast<unsigned char>(path[at]), 2, 16,
                                                QChar(u'0'));
            ++at;
        }
    }
    return name;
}

} // namespace glimm::app
