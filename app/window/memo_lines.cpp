#include "window/memo_lines.h"
#include "window/message_memo.h"

#include <QPlainTextEdit>
#include <QTextBlock>

namespace glimm::app {
namespace {

const QString LineBreak = QStringLiteral("\r\n");

} // namespace

MemoLines::MemoLines(QPlainTextEdit* memo)
    : TextSource(memo)
    , memo_(memo)
{
    connect(memo->document(), &QTextDocument::contentsChanged, this, [this] {
        text_.reset();
        emit TextChanged();
    });
}

QString MemoLines::Text() const
{
    if (!text_) {
        QString text;
        for (QTextBlock block = memo_->document()->begin(); block.isValid(); block = block.next()) {
            // The pieces a long line is shown in are one line.
            if (block != memo_->document()->begin() && !MessageMemo::continuesLine(block)) {
                text += LineBreak;
            }
            // Shift+Enter breaks a line without a new paragraph; in the text it is a line
            // break like any other.
            text += block.text().replace(QChar::LineSeparator, LineBreak);
        }
        text_ = std::move(text);
    }
    return *text_;
}

} // namespace glimm::app
