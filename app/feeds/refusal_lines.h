#pragma once

#include "feeds/per_second.h"

#include <QMap>
#include <QString>

namespace glimm::app {

// The lines in which a feed says what it refused, on standard error: the first few of a
// second as they come, then how many more there were from each source, at most once a
// second, so that a flood of bad input cannot flood the terminal or the journal.
class RefusalLines {
public:
    static constexpr int LinesPerSecond = 3;

    RefusalLines();

    // Says `line` (one line, without "glimm: " or a line end), or counts it under `source`,
    // which names where the refused input came from ("standard input", "MQTT topic
    // signs/hall/a/notify"); true when it was said.
    bool say(const QString& source, const QString& line);

private:
    void sayCounts();

    PerSecond lines_;
    // What the second held back, by source: a feed has a few sources, each named here.
    QMap<QString, qint64> held_;
};

} // namespace glimm::app
