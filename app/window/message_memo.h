#pragma once

#include <QPlainTextEdit>

class QTextBlock;

namespace glimm::app {

// The memo that holds the sign's text: a plain-text box that wraps lines at word
// boundaries and draws every script with fallback faces, however long a line is.
//
// Qt lays a paragraph out whole, in worse than linear time when it wraps it, and with every
// face searched for each character the memo's own face lacks: a megabyte on one line would
// hold the window for minutes. It lays out only the paragraphs in view, though. So a line
// longer than LongestWrappedLine is shown in pieces of at most PieceLength code units, each
// a paragraph of its own that continues the line before it: the text is the same, and
// reads on from piece to piece. Pieces are cut where the text is set, pasted or dropped.
class MessageMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    // The longest line, in code units, that is shown as one paragraph.
    static constexpr qsizetype LongestWrappedLine = 10'000;
    // The longest piece of a longer line, in code units.
    static constexpr qsizetype PieceLength = 2'000;

    explicit MessageMemo(QWidget* parent = nullptr);

    // Sets the memo's text, its long lines in pieces.
    void setMessage(const QString& text);

    // The memo's text: its lines with "\n" between them, the pieces of a line joined again.
    QString message() const;

    // Whether `block` is a piece of the line before it rather than a line of its own.
    static bool continuesLine(const QTextBlock& block);

    // Whether the memo holds a line shown in pieces.
    bool showsLongLines() const;

protected:
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // The text from document position `from` to `to`, the pieces of a line joined.
    QString textBetween(int from, int to) const;
};

} // namespace glimm::app
