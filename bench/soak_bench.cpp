// A sign fed new texts for a long time, as a news ticker feeds it: what it keeps must not
// grow with what it has been shown.

#include <glimm/glimmage.h>

#include "bench_support.h"
#include "glyph_factory.h"

#include <QCoreApplication>
#include <QFile>
#include <limits>
#include <malloc.h>
#include <unistd.h>

namespace glimm::bench {
namespace {

// The process's resident memory in bytes, once the allocator has given back what it can:
// what the system sees a sign keep.
double residentBytes()
{
    malloc_trim(0);
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> pages = statm.readAll().split(' ');
    return static_cast<double>(pages.value(1).toLongLong()) *
           static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// Latin words that no text before had in that order: a Latin letter is one code unit, but
// the words still make every text new.
QString latinWords(int words, quint32 seed)
{
    QRandomGenerator random(seed);
    QString text;
    for (int word = 0; word < words; ++word) {
        const int length = 2 + static_cast<int>(random.bounded(8));
        for (int i = 0; i < length; ++i) {
            text += QChar(static_cast<char16_t>(u'a' + random.bounded(26)));
        }
        text += u' ';
    }
    return text;
}

// `range(0)` texts, each new: two in three of joined and Indic scripts, one in Latin. Each
// is set, restarted, measured by CycleSteps() (which renders all of its glyphs) and
// stepped a little, as a sign that shows every text for a while. Resident memory and the
// glyph cache's count are reported after the first hundred texts and at each thousand.
void BM_SoakNewTexts(benchmark::State& state)
{
    const auto texts = static_cast<int>(state.range(0));
    // range(1) 0: no budget, to show what the cache would keep without one.
    TGlimmage::setGlyphCacheBudget(state.range(1) != 0 ? TGlimmage::DefaultGlyphCacheBudget
                                                       : std::numeric_limits<qint64>::max());
    for (auto _ : state) {
        TGlimmage marquee;
        marquee.setSharedRun(false);
        marquee.resize(1280, 128);
        marquee.show();
        for (int index = 1; index <= texts; ++index) {
            const auto seed = static_cast<quint32>(index);
            marquee.setText(index % 3 == 0 ? latinWords(40, seed) : shapedWords(200, seed));
            marquee.Restart();
            benchmark::DoNotOptimize(marquee.CycleSteps());
            for (int step = 0; step < 10; ++step) {
                marquee.nextStep();
            }
            // The workers' glyphs are taken in between steps, as the event loop does.
            QCoreApplication::processEvents();
            if (index == 100 || index % 1000 == 0) {
                const QString at = QString::number(index);
                state.counters[("rss_MB_" + at).toStdString()] = residentBytes() / 1e6;
                state.counters[("cache_MB_" + at).toStdString()] =
                    static_cast<double>(TGlimmage::GlyphCacheBytes()) / 1e6;
            }
        }
        while (Glyphs().hasPending()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
    TGlimmage::setGlyphCacheBudget(TGlimmage::DefaultGlyphCacheBudget);
}
BENCHMARK(BM_SoakNewTexts)
    ->Args({10'000, 1})
    ->Args({2'000, 0})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace
} // namespace glimm::bench
