#include "message_memo.h"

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

void MessageMemo::makeRoomFor(const QString& incoming)
{
    if (longestLine(incoming) > LongestWrappedLine) {
        setLineWrapMode(NoWrap);
    }
}

void MessageMemo::wrapIfShort()
{
    if (lineWrapMode() == WidgetWidth) {
        // Typing grows a line a character at a time: it stops wrapping once it is long.
        if (textCursor().block().length() > LongestWrappedLine) {
            setLineWrapMode(NoWrap);
        }
        return;
    }
    qsizetype longest = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        longest = std::max<qsizetype>(longest, block.length());
    }
    if (longest <= LongestWrappedLine) {
        setLineWrapMode(WidgetWidth);
    }
}

} // namespace glimm::app
