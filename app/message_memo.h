#pragma once

#include <QPlainTextEdit>

namespace glimm::app {

// The memo that holds the sign's text: a plain-text box that wraps ordinary lines at word
// boundaries and leaves a line too long to wrap quickly unwrapped.
//
// Qt lays a wrapped paragraph out in worse than linear time, and does so as the text
// arrives: a megabyte on one line would hold the window for minutes, where it takes under
// a second unwrapped. So the wrapping is settled before a text goes in, whether it is set,
// pasted or dropped, and again after every edit.
class MessageMemo : public QPlainTextEdit {
    Q_OBJECT

public:
    // The longest line, in code units, that is wrapped.
    static constexpr qsizetype LongestWrappedLine = 10'000;

    explicit MessageMemo(QWidget* parent = nullptr);

    // Sets the memo's text, wrapped or not as its longest line allows.
    void setMessage(const QString& text);

protected:
    void insertFromMimeData(const QMimeData* source) override;

private:
    // Unwrapped from now on when `incoming` has a line too long to wrap.
    void makeRoomFor(const QString& incoming);
    // Wrapped again once the longest line is short enough.
    void wrapIfShort();
};

} // namespace glimm::app
