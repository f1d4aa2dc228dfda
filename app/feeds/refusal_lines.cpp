#include "feeds/refusal_lines.h"

#include <cstdio>

namespace glimm::app {

RefusalLines::RefusalLines(QString source)
    : source_(std::move(source))
{
    second_.setInterval(1000);
    QObject::connect(&second_, &QTimer::timeout, [this] { endSecond(); });
}

bool RefusalLines::say(const QString& line)
{
    if (!second_.isActive()) {
        second_.start();
    }
    if (saidThisSecond_ < LinesPerSecond) {
        ++saidThisSecond_;
        std::fprintf(stderr, "glimm: %s\n", qPrintable(line));
        return true;
    }
    ++held_;
    return false;
}

void RefusalLines::endSecond()
{
    saidThisSecond_ = 0;
    if (held_ == 0) {
        second_.stop();
        return;
    }
    std::fprintf(stderr, "glimm: %s: %lld more refused in the last second\n", qPrintable(source_),
                 static_cast<long long>(held_));
    held_ = 0;
    // The count took this second's place: the next lines wait for the next count.
    saidThisSecond_ = LinesPerSecond;
}

} // namespace glimm::app
