#pragma once

#include <QPlainTextEdit>

namespace glimm::app {

// The memo that holds the sign's text: a plain-text box that wraps ordinary lines at word
// boundaries and shows a text with a line too long to lay out quickly unwrapped, in its
// own face alone.
//
// Qt lays a wrapped paragraph out in worse than linear time, and does so as the text
// arrives: a megabyte on one line would hold the window for minutes, where it takes under
// a second unwrapped. So the mode is settled before a text goes in, whether it is set,
// pasted or dropped, and again after every edit.
class MessageMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    // The longest line, in code units, that is wrapped and drawn with fallback faces.
    static constexpr qsizetype LongestWrappedLine = 10'000;

    explicit MessageMemo(QWidget* parent = nullptr);

    // Sets the memo's text, wrapped or not as its longest line allows.
    void setMessage(const QString& text);

    // Whether the memo holds a line longer than LongestWrappedLine, and shows it so.
    bool showsLongLines() const;

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    void setLongLines(bool on);
    // Unwrapped from now on when `incoming` has a line too long to wrap.
    void makeRoomFor(const QString& incoming);
    // Wrapped again once the longest line is short enough.
    void wrapIfShort();
};

} // namespace glimm::app
