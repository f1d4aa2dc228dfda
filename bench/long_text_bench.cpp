#include <glimm/glimmage.h>

#include "bench_support.h"
#include "event_loop_hold.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>

namespace glimm::bench {
namespace {

// How long the GUI thread is held, as an event-loop probe sees it, from a host's setText
// and Restart of a 1 MiB text in one script (0 Latin, 1 Arabic, 2 Devanagari) on a running
// board, with its frame drawn at once, to the moment every glyph of it is in.
void BM_LongTextHold(benchmark::State& state)
{
    const QString text = wordsOfLength(static_cast<int>(state.range(0)), 1024 * 1024);
    for (auto _ : state) {
        TGlimmage marquee;
        marquee.resize(1920, 959);
        marquee.show();
        benchmark::DoNotOptimize(marquee.grab());
        marquee.setText(QStringLiteral("Ready"));
        marquee.Execute();
        QCoreApplication::processEvents();
        reportHeldInEventLoop(state, [&marquee, &text] {
            marquee.setText(text);
            marquee.Restart();
            marquee.repaint();
        });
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
