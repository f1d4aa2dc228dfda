#include "text/message_text.h"

#include <QByteArray>
#include <benchmark/benchmark.h>

namespace glimm::bench {
namespace {

// Checking and decoding the largest text a feed hands the window (1 MiB), on the GUI
// thread: `range(0)` 0 is ASCII, 1 mostly three-byte characters.
void BM_DecodeMessage(benchmark::State& state)
{
    const QByteArray unit = state.range(0) == 0 ? QByteArray("Closing at six. ")
                                                : QByteArray("\xE6\x97\xA5\xE6\x9C\xAC ");
    QByteArray bytes;
    while (bytes.size() + unit.size() <= app::MaxMessageBytes) {
        bytes += unit;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(app::decodeMessage(bytes));
    }
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(BM_DecodeMessage)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace glimm::bench
