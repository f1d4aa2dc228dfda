#include "window/message_memo.h"

#include <QMimeData>
#include <QTextBlock>
#include <algorithm>

namespace glimm::app {
namespace {

qsizetype longestLine(const QString& text)
{
    qsizetype longest = 0;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == u'\n' || text[i] == u'\r' ||
            text[i] == QChar::ParagraphSeparator) {
            longest = std::max(longest, i - start);
            start = i + 1;
        }
    }
    return longest;
}

// A block's length counts the line break after it.
qsizetype lineLength(const QTextBlock& block)
{
    return block.length() - 1;
}

} // namespace

MessageMemo::MessageMemo(QWidget* parent)
    : QPlainTextEdit(parent)
{
    connect(document(), &QTextDocument::contentsChanged, this, &MessageMemo::wrapIfShort);
}

void MessageMemo::setMessage(const QString& text)
{
    makeRoomFor(text);
    setPlainText(text);
}

void MessageMemo::insertFromMimeData(const QMimeData* source)
{
    if (source != nullptr && source->hasText()) {
        // The pasted text may join the line it lands in: count that line's length too.
        makeRoomFor(textCursor().block().text() + source->text());
    }
    QPlainTextEdit::insertFromMimeData(source);
}

bool MessageMemo::showsLongLines() const
{
    return lineWrapMode() == NoWrap;
}

void MessageMemo::setLongLines(bool on)
{
    if (on == showsLongLines()) {
        return;
    }
    setLineWrapMode(on ? NoWrap : WidgetWidth);
    // A character no face has is looked for in every installed face, every time it occurs:
    // on a line of hundreds of thousands of them that takes many seconds. A long line is
    // drawn in the memo's own face alone (the board renders every character as ever).
    QFont own;
    own.setStyleStrategy(QFont::NoFontMerging);
    setFont(on ? own : QFont());
}

void MessageMemo::makeRoomFor(const QString& incoming)
{
    if (longestLine(incoming) > LongestWrappedLine) {
        setLongLines(true);
    }
}

void MessageMemo::wrapIfShort()
{
    if (!showsLongLines()) {
        // Typing grows a line a character at a time: it stops wrapping once it is long.
        if (lineLength(textCursor().block()) > LongestWrappedLine) {
            setLongLines(true);
        }
        return;
    }
    qsizetype longest = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        longest = std::max(longest, lineLength(block));
    }
    if (longest <= LongestWrappedLine) {
        setLongLines(false);
    }
}

} // namespace glimm::app
