#include "window/message_memo.h"
#include "window/unit1.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <array>
#include <benchmark/benchmark.h>

namespace glimm::bench {
namespace {

// The worst messages the program accepts for its memo: one line of `range(0)` code units
// with no place to break it (`range(1)`: 0 Latin, 1 CJK, 2 a character no installed face
// has, which Qt looks for in every face, every time), from setting the text to a window
// that has shown it and answers again.
void BM_MemoLongLine(benchmark::State& state)
{
    const QChar unit(
        std::array{u'a', u'\x4E2D', u'\xE000'}[static_cast<std::size_t>(state.range(1))]);
    const QString text(state.range(0), unit);
    for (auto _ : state) {
        app::TForm1 form;
        form.show();
        QApplication::processEvents();
        form.Memo1->setMessage(text);
        QApplication::processEvents();
        benchmark::DoNotOptimize(form.Memo1->document()->blockCount());
    }
}
BENCHMARK(BM_MemoLongLine)
    ->Args({128 * 1024, 0})
    ->Args({1024 * 1024, 0})
    ->Args({1024 * 1024 / 3, 1})
    ->Args({1024 * 1024 / 3, 2})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace glimm::bench
