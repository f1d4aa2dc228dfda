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
    // Refused only because the bytes end partway through a character: a writer that has
    // not finished may yet complete it.
    bool cutShort = false;

    bool ok() const { return error.isEmpty(); }
};

// The offset of the first byte that does not begin a well-formed UTF-8 character (overlong
// forms, surrogates, code points past U+10FFFF and sequences cut short are not), or
// nothing when all of it is well formed.
std::optional<qsizetype> firstInvalidUtf8(const QByteArray& bytes);

// The longest start of `bytes`, UTF-8, that holds at most `most` bytes and ends at a
// character's end: never half a character.
QByteArray utf8Prefix(const QByteArray& bytes, qsizetype most);

// The text of `bytes`: UTF-8 with or without a byte-order mark (one mark is dropped; a
// second one is text); refused when it is UTF-16 or UTF-32 (by its byte-order mark), holds
// a NUL byte (data, not text), is not valid UTF-8 or is larger than MaxMessageBytes. Line
// ends are kept as they are.
MessageText decodeMessage(const QByteArray& bytes);

// Reads and decodes everything `device` holds, refusing more than MaxMessageBytes
// without reading further.
MessageText readMessage(QIODevice& device);

// Reads the message file at `path`, named by the bytes the system has for it (which need
// not be UTF-8), or standard input for "-".
MessageText readMessageFile(const QByteArray& path);

// Reads the message file at `path` (bytes) as a running sign follows it: only a regular
// file, opened without waiting, so that a pipe or a device put in its place is refused
// instead of holding up the caller.
MessageText readFollowedFile(const QByteArray& path);

// A file name as messages show it, on one line: valid UTF-8 as it is, every other byte and
// every control character escaped (\n, \t, \r, \xHH).
QString displayName(const QByteArray& path);

} // namespace glimm::app
