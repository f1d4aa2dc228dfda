#include "bench_support.h"
#include "event_loop_hold.h"
#include "window/unit1.h"

#include <QApplication>
#include <benchmark/benchmark.h>
#include <memory>

namespace glimm::bench {
namespace {

// The window opened full screen at 2,560 × 1,600 with 3,000 letters of many scripts that
// no board has shown yet, its board running: from show() to the last glyph in.
void BM_WindowFirstShowFullScreen(benchmark::State& state)
{
    static char32_t nextLetter = 0x100;
    for (auto _ : state) {
        state.PauseTiming();
        FontList().clear();
        QString letters;
        for (; letters.size() < 3000; ++nextLetter) {
            if (QChar::isLetter(nextLetter) && !QChar::requiresSurrogates(nextLetter)) {
                letters += QChar(static_cast<char16_t>(nextLetter));
            }
        }
        app::TForm1 form;
        form.takeText(letters);
        form.runBoard(true);
        form.setFullScreen(true);
        state.ResumeTiming();
        reportHeldInEventLoop(state, [&form] { form.show(); });
        state.counters["board_w"] = form.Glimmage1->width();
        state.counters["board_h"] = form.Glimmage1->height();
    }
    FontList().clear();
}
BENCHMARK(BM_WindowFirstShowFullScreen)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// The window opened with a 1 MiB text in one script (0 Latin, 1 Arabic, 2 Devanagari),
// as the program does with a text on its command line, its board running.
void BM_WindowOpenedWithLongText(benchmark::State& state)
{
    const QString text = wordsOfLength(static_cast<int>(state.range(0)), 1024 * 1024);
    for (auto _ : state) {
        FontList().clear();
        std::unique_ptr<app::TForm1> form;
        reportHeldInEventLoop(state, [&form, &text] {
            form = std::make_unique<app::TForm1>();
            form->takeText(text);
            form->runBoard(true);
            form->show();
        });
    }
    FontList().clear();
}
BENCHMARK(BM_WindowOpenedWithLongText)
    ->DenseRange(0, 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A stream of 1 MiB lines, each a new text for a window that shows and runs the one
// before: the longest one text holds it, until its last glyph is in.
void BM_WindowStreamOfLongTexts(benchmark::State& state)
{
    const int script = static_cast<int>(state.range(0));
    app::TForm1 form;
    form.show();
    form.runBoard(true);
    QApplication::processEvents();
    int line = 0;
    for (auto _ : state) {
        // Each line a text of its own, as a feed's lines are.
        const QString text = QString::number(++line) + u' ' + wordsOfLength(script, 1024 * 1024);
        reportHeldInEventLoop(state, [&form, &text] { form.takeText(text); });
    }
    FontList().clear();
}
BENCHMARK(BM_WindowStreamOfLongTexts)
    ->DenseRange(0, 2)
    ->Iterations(3)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace glimm::bench
