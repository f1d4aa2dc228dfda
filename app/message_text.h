#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

class QIODevice;

namespace glimm::app {

// The most a message file (or standard input) may hold: a sign's text, not a book.
inline constexpr qsizetype MaxMessageBytes = 1024 * 1024;

// A message read for the board, or why it could not be: `error` is empty on success and
// otherwise says, in a few words, what is wrong with the text ("not valid UTF-8 ...").
struct MessageText {
    QString text;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// The offset of the first byte that does not begin a well-formed UTF-8 character (overlong
// forms, surrogates, code points past U+10FFFF and sequences cut short are not), or
// nothing when all of it is well formed.
std::optional<qsizetype> firstInvalidUtf8(const QByteArray& bytes);

// The text of `bytes`: UTF-8 with or without a byte-order mark; refused when it holds a
// NUL byte (data, not text) or is not valid UTF-8. Line ends are kept as they are.
MessageText decodeMessage(const QByteArray& bytes);

// Reads and decodes everything `device` holds, refusing more than MaxMessageBytes
// without reading further.
MessageText readMessage(QIODevice& device);

// Reads the message file at `path`, or standard input for "-".
MessageText readMessageFile(const QString& path);

} // namespace glimm::app
