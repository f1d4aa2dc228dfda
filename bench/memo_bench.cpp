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
// has, which Qt looks for in every face, every time), or 3 words of four scripts, from
// setting the text to a window that has shown it and answers again.
void BM_MemoLongLine(benchmark::State& state)
{
    const auto length = static_cast<qsizetype>(state.range(0));
    const QString text =
        state.range(1) == 3
            ? QString::fromUtf16(u"Hello \u0645\u0631\u062D\u0628\u0627 \u0928\u092E\u0938\u094D"
                                 u"\u0924\u0947 \u4E2D\u6587\u5B57\u5E55 ")
                  .repeated(length / 24 + 1)
                  .left(length)
            : QString(length,
                      QChar(std::array{u'a', u'\x4E2D',
                                       u'\xE000'}[static_cast<std::size_t>(state.range(1))]));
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
    ->Args({1024 * 1024, 3})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

} // namespace
} // namespace glimm::bench
