#include <glimm/glimmage.h>

#include "copy_planner.h"
#include "glyph_factory.h"
#include "timed_application.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <array>
#include <benchmark/benchmark.h>

namespace glimm::bench {
namespace {

// `length` code units of words in one script: 0 Latin, 1 Arabic, 2 Devanagari.
QString wordsOfLength(int script, qsizetype length)
{
    static const std::array<QString, 3> sentences = {
        QStringLiteral("Glimm shows a text as a sign board. "),
        QString::fromUtf16(u"\u064A\u0639\u0631\u0636 \u063A\u0644\u0645 \u0627\u0644\u0646"
                           u"\u0635 \u0639\u0644\u0649 \u0644\u0648\u062D\u0629 \u0636\u0648"
                           u"\u0626\u064A\u0629. "),
        QString::fromUtf16(u"\u0917\u094D\u0932\u093F\u092E \u092A\u093E\u0920 \u0915\u094B "
                           u"\u0938\u0902\u0915\u0947\u0924 \u092A\u091F\u094D\u091F \u092A"
                           u"\u0930 \u0926\u093F\u0916\u093E\u0924\u093E \u0939\u0948\u0964 "),
    };
    const QString& sentence = sentences[static_cast<std::size_t>(script)];
    return sentence.repeated(length / sentence.size() + 1).left(length);
}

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
