#include <glimm/glimmage.h>

#include "bench_support.h"
#include "copy_planner.h"
#include "glyph_factory.h"
#include "timed_application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <benchmark/benchmark.h>

namespace glimm::bench {
namespace {

// How long the GUI thread is held, as an event-loop probe sees it, from a host's
// setText and Restart of a 1 MiB text in one script on a running board to the moment
// every glyph of it is in: the call itself with its first frame, and then the longest
// any one event holds the loop while the rest arrives. whole_s is the time to the end.
void BM_LongTextHold(benchmark::State& state)
{
    const int script = static_cast<int>(state.range(0));
    for (auto _ : state) {
        TGlimmage marquee;
        marquee.resize(1920, 959);
        marquee.show();
        benchmark::DoNotOptimize(marquee.grab());
        marquee.setText(QStringLiteral("Ready"));
        marquee.Execute();
        QCoreApplication::processEvents();
        const QString text = wordsOfLength(script, 1024 * 1024);
        QElapsedTimer whole;
        whole.start();
        marquee.setText(text);
        marquee.Restart();
        marquee.repaint();
        const qint64 call = whole.nsecsElapsed();
        TimedApplication::instance().takeLongestNs();
        while (CopyPlanner::anyWorking() || Glyphs().hasComing() || Glyphs().hasPending()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        const qint64 longest = std::max(call, TimedApplication::instance().takeLongestNs());
        state.SetIterationTime(static_cast<double>(longest) / 1e9);
        state.counters["call_ms"] = static_cast<double>(call) / 1e6;
        state.counters["whole_s"] = static_cast<double>(whole.nsecsElapsed()) / 1e9;
        marquee.setEnabled(false);
        FontList().clear();
    }
}
BENCHMARK(BM_LongTextHold)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace glimm::bench
