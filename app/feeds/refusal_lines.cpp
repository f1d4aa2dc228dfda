/*
 * Prints refused lines while PerSecond lets them pass, and otherwise counts them by source until
 * its callback prints the counts.
 */
#include "feeds/refusal_lines.h"

#include <cstdio>

namespace glimm::app {

// The total is ignored: held_ has the same number, split by source.
RefusalLines::RefusalLines()
    : lines_(LinesPerSecond, [this](qint64) { sayCounts(); })
{
}

bool RefusalLines::say(const QString& source, const QString& line)
{
    if (lines_.pass()) {
        std::fprintf(stderr, "glimm: %s\n", qPrintable(line));
        return true;
    }
    ++held_[source];
    return false;
}

void RefusalLines::sayCounts()
{
    for (auto held = held_.cbegin(); held != held_.cend(); ++held) {
        std::fprintf(stderr, "glimm: %s: %lld more refused in the last second\n",
                     qPrintable(held.key()), static_cast<long long>(held.value()));
    }
    held_.clear();
}

} // namespace glimm::app
