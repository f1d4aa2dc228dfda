#pragma once

#include "board/copy_planner.h"
#include "glyphs/glyph_factory.h"
#include "timed_application.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>

namespace glimm::bench {

// Whether every glyph of the boards' texts is in: worked out, appended, rendered.
inline bool everyGlyphIsIn()
{
    return !CopyPlanner::anyWorking() && !Glyphs().hasComing() && !Glyphs().hasPending() &&
           !FontList().isEmpty();
}

// Calls `call` from a running event loop, as a program's handlers run, and runs the loop on
// until every glyph is in. Reports the longest the loop was held, by the call or by any one
// event after it, as an event-loop probe sees it; call_ms is the call's own share, whole_s
// the time to the last glyph.
template <class Call> void reportHeldInEventLoop(benchmark::State& state, Call&& call)
{
    QEventLoop loop;
    QElapsedTimer whole;
    qint64 held = 0;
    QTimer::singleShot(0, &loop, [&] {
        whole.start();
        call();
        held = whole.nsecsElapsed();
    });
    // A probe of its own: it ends the loop once the work has been done.
    QTimer probe;
    probe.setInterval(1);
    QObject::connect(&probe, &QTimer::timeout, &loop, [&] {
        if (held > 0 && everyGlyphIsIn()) {
            loop.quit();
        }
    });
    probe.start();
    TimedApplication::instance().takeLongestNs();
    loop.exec();
    const qint64 longest = std::max(held, TimedApplication::instance().takeLongestNs());
    state.SetIterationTime(static_cast<double>(longest) / 1e9);
    state.counters["call_ms"] = static_cast<double>(held) / 1e6;
    state.counters["whole_s"] = static_cast<double>(whole.nsecsElapsed()) / 1e9;
}

} // namespace glimm::bench
