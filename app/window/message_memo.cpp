#include "window/message_memo.h"

#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <algorithm>
#include <vector>

namespace glimm::app {
namespace {

// A block's user state that marks it a piece of the line before it.
constexpr int ContinuesLine = 1;

// A paragraph of the memo: a line, or a piece of one.
struct Piece {
    QStringView text;
    bool continues = false;
};

// What a text cursor starts a new paragraph at when text is inserted (CR LF counts once).
bool breaksParagraph(QChar c)
{
    return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator || c == QChar(0xFDD0) ||
           c == QChar(0xFDD1);
}

// What stays with the character before it: a surrogate pair's second half, a mark (a
// variation selector among them), a joiner and what it joins.
bool holdsOn(QStringView line, qsizetype at)
{
    const QChar c = line[at];
    return c.isLowSurrogate() || c.isMark() || c == QChar(0x200D) || line[at - 1] == QChar(0x200D);
}

// Where the piece of `line` that starts at `start` ends: at most PieceLength on, after a
// space in its last tenth when there is one, so that the line reads on at a word.
qsizetype pieceEnd(QStringView line, qsizetype start)
{
    const qsizetype limit = start + MessageMemo::PieceLength;
    if (limit >= line.size()) {
        return line.size();
    }
    for (qsizetype at = limit; at > limit - MessageMemo::PieceLength / 10; --at) {
        if (line[at - 1].isSpace()) {
            return at;
        }
    }
    qsizetype at = limit;
    while (at > start + 1 && holdsOn(line, at)) {
        --at;
    }
    // A cluster longer than a piece (marks on marks) is cut all the same.
    return holdsOn(line, at) ? limit : at;
}

// The paragraphs `text` is shown in: its lines, those longer than LongestWrappedLine in
// pieces. Views into `text`.
std::vector<Piece> piecesOf(QStringView text)
{
    std::vector<Piece> pieces;
    qsizetype start = 0;
    for (;;) {
        qsizetype end = start;
        while (end < text.size() && !breaksParagraph(text[end])) {
            ++end;
        }
        const QStringView line = text.sliced(start, end - start);
        if (line.size() <= MessageMemo::LongestWrappedLine) {
            pieces.push_back({line, false});
        } else {
            for (qsizetype from = 0; from < line.size();) {
                const qsizetype to = pieceEnd(line, from);
                pieces.push_back({line.sliced(from, to - from), from > 0});
                from = to;
            }
        }
        if (end == text.size()) {
            return pieces;
        }
        const bool crLf = text[end] == u'\r' && end + 1 < text.size() && text[end + 1] == u'\n';
        start = end + (crLf ? 2 : 1);
    }
}

// Inserts `pieces` at `cursor`, a paragraph each, marked as lines or pieces of one; the
// first joins the paragraph the cursor is in, and the last takes its tail.
void insertPieces(QTextCursor& cursor, const std::vector<Piece>& pieces)
{
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        if (i > 0) {
            // The paragraph split keeps its mark, whichever half Qt gives it to.
            const int stateBefore = cursor.block().userState();
            cursor.insertBlock();
            cursor.block().previous().setUserState(stateBefore);
            cursor.block().setUserState(pieces[i].continues ? ContinuesLine : -1);
        }
        cursor.insertText(pieces[i].text.toString());
    }
}

bool inPieces(const std::vector<Piece>& pieces)
{
    return std::any_of(pieces.begin(), pieces.end(),
                       [](const Piece& piece) { return piece.continues; });
}

} // namespace

MessageMemo::MessageMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
}

void MessageMemo::setMessage(const QString& text)
{
    const std::vector<Piece> pieces = piecesOf(text);
    if (!inPieces(pieces)) {
        setPlainText(text);
        return;
    }
    // One edit, so that whoever reads the text when it changes reads it marked in pieces;
    // not to be undone, as a text set with setPlainText() is not.
    QTextDocument& document = *this->document();
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    cursor.block().setUserState(-1);
    insertPieces(cursor, pieces);
    cursor.endEditBlock();
    document.setUndoRedoEnabled(true);
    moveCursor(QTextCursor::Start);
}

QString MessageMemo::message() const
{
    return textBetween(0, document()->characterCount() - 1);
}

bool MessageMemo::continuesLine(const QTextBlock& block)
{
    return block.userState() == ContinuesLine;
}

bool MessageMemo::showsLongLines() const
{
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        if (continuesLine(block)) {
            return true;
        }
    }
    return false;
}

QString MessageMemo::textBetween(int from, int to) const
{
    QString text;
    for (QTextBlock block = document()->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        if (block.position() > from && !continuesLine(block)) {
            text += u'\n';
        }
        const int start = std::max(from, block.position()) - block.position();
        const int end = std::min(to, block.position() + block.length() - 1) - block.position();
        text += QStringView(block.text()).sliced(start, std::max(0, end - start));
    }
    return text;
}

void MessageMemo::insertFromMimeData(const QMimeData* source)
{
    const QString pasted = source != nullptr && source->hasText() ? source->text() : QString();
    const std::vector<Piece> pieces = piecesOf(pasted);
    if (!inPieces(pieces)) {
        QPlainTextEdit::insertFromMimeData(source);
        return;
    }
    // One edit, undone at once.
    QTextCursor cursor = textCursor();
    cursor.beginEditBlock();
    cursor.removeSelectedText();
    insertPieces(cursor, pieces);
    cursor.endEditBlock();
    setTextCursor(cursor);
    ensureCursorVisible();
}

QMimeData* MessageMemo::createMimeDataFromSelection() const
{
    const QTextCursor cursor = textCursor();
    auto* data = new QMimeData;
    // As a plain-text box copies: a line separator (Shift+Enter) as a line break.
    data->setText(textBetween(cursor.selectionStart(), cursor.selectionEnd())
                      .replace(QChar::LineSeparator, u'\n'));
    return data;
}

} // namespace glimm::app
