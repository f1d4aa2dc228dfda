#pragma once

#include "feeds/refusal_lines.h"
#include "feeds/text_feed.h"

#include <QByteArray>
#include <QString>
#include <optional>

class QSocketNotifier;

namespace glimm::app {

// Lines read from a file descriptor (standard input) as they come, never waiting for
// one: each whole line is the whole text, an empty line clears it. A line that breaks
// the message rules is refused and skipped; at the end of the input the sign keeps the
// last text. A line ends at LF; a CR before it is dropped with it. Of the lines that one
// read brings, only the last is handed over.
class InputLines : public TextFeed {
    Q_OBJECT

public:
    explicit InputLines(int descriptor, QObject* parent = nullptr);

    // Whether the input has ended.
    bool atEnd() const { return notifier_ == nullptr; }

signals:
    // The input ended; the sign keeps its text.
    void ended();

private:
    void readAvailable();
    void take(QByteArray line);
    void handOver();
    void refuse(const QString& why);
    void finish();

    int descriptor_;
    QSocketNotifier* notifier_;
    // The line so far, up to one byte past the longest allowed.
    QByteArray partial_;
    // The line being read is too long: the rest of it up to its end is skipped.
    bool skipping_ = false;
    qint64 lineNumber_ = 0;
    // The last good line of this read, not yet handed over.
    std::optional<QString> newest_;
    RefusalLines refusals_;
};

} // namespace glimm::app
