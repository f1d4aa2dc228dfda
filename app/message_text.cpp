/*
 * Turns the bytes of a sign's message into text, or into a short reason for refusing them.
 * readMessageFile() opens a path or standard input and hands the device to readMessage(), which
 * collects the bytes up to a limit and passes them to decodeMessage(). That refuses NUL bytes and
 * whatever firstInvalidUtf8() finds, then drops a byte-order mark and converts the rest. Nothing
 * is kept between calls; a failure travels back in the error field.
 */
#include "message_text.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

namespace glimm::app {
namespace {

const QByteArray ByteOrderMark("\xEF\xBB\xBF");

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

} // namespace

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
        // C0 and C1 could only begin overlong forms, so two-byte leads start at C2.
        if (lead >= 0xC2 && lead <= 0xDF) {
            following = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            following = 2;
            // E0 80 80 would be an overlong form of U+0000: with lead E0 the low bound is A0, so
            // 80 fails at i == 1 and the lead's offset is returned. ED A0 80, the surrogate
            // U+D800, fails the high bound 9F in the same way.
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
    // NUL is well-formed UTF-8, so the check below would let it through.
    if (bytes.contains('\0')) {
        return {{}, QStringLiteral("holds NUL bytes: this is data, not text")};
    }
    if (const auto invalid = firstInvalidUtf8(bytes)) {
        const auto byte = static_cast<unsigned char>(bytes[*invalid]);
        return {{},
                QStringLiteral("not valid UTF-8 (byte 0x%1 at offset %2)")
                    .arg(QString::number(byte, 16).toUpper().rightJustified(2, u'0'))
                    .arg(*invalid)};
    }
    const QByteArray text =
        bytes.startsWith(ByteOrderMark) ? bytes.mid(ByteOrderMark.size()) : bytes;
    return {QString::fromUtf8(text), {}};
}

MessageText readMessage(QIODevice& device)
{
    // One byte past the limit tells a file that is too large from one exactly at it.
    QByteArray bytes(MaxMessageBytes + 1, Qt::Uninitialized);
    qsizetype size = 0;
    // One read() may give less than asked, as a pipe does, so the loop goes on until the buffer is
    // full or a read gives nothing.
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
    if (size > MaxMessageBytes) {
        return {{}, QStringLiteral("larger than 1 MiB: a sign shows a message, not a book")};
    }
    // Cuts off the uninitialised tail that no read() filled.
    bytes.truncate(size);
    return decodeMessage(bytes);
}

MessageText readMessageFile(const QString& path)
{
    QFile file;
    if (path == QLatin1String("-")) {
        if (!file.open(stdin, QIODevice::ReadOnly)) {
            return {{}, file.errorString()};
        }
        return readMessage(file);
    }
    if (QFileInfo(path).isDir()) {
        return {{}, QStringLiteral("is a directory")};
    }
    file.setFileName(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {{}, file.errorString()};
    }
    return readMessage(file);
}

} // namespace glimm::app
