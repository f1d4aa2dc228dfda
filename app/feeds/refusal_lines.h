#pragma once

#include <QString>
#include <QTimer>

namespace glimm::app {

// The lines in which a feed says what it refused, on standard error: the first few of a
// second as they come, then how many more there were, at most once a second, so that a
// flood of bad input cannot flood the terminal or the journal.
class RefusalLines {
public:
    static constexpr int LinesPerSecond = 3;

    // `source` names where the refused input came from, for the count ("standard input").
    explicit RefusalLines(QString source);

    // Says `line` (one line, without "glimm: " or a line end), or counts it; true when it
    // was said.
    bool say(const QString& line);

private:
    void endSecond();

    QString source_;
    QTimer second_;
    int saidThisSecond_ = 0;
    qint64 held_ = 0;
};

} // namespace glimm::app
