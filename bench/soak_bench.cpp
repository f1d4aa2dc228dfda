// A sign fed new texts for a long time, as a news ticker feeds it: what it keeps must not
// grow with what it has been shown.

#include <glimm/glimmage.h>

#include "bench_support.h"
#include "glyphs/glyph_factory.h"

#include <QCoreApplication>
#include <QFile>
#include <ctime>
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

// The CPU the process has spent so far, its workers' included, in seconds.
double cpuSeconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// `words` Arabic words of three to six letters, some with short vowels: a news sign's
// text, whose letters join, so that nearly every cluster is new in its company.
QString arabicWords(int words, quint32 seed)
{
    QRandomGenerator random(seed);
    QString text;
    for (int word = 0; word < words; ++word) {
        const int length = 3 + static_cast<int>(random.bounded(4));
        for (int i = 0; i < length; ++i) {
            text += QChar(static_cast<char16_t>(0x0628 + random.bounded(19)));
            if (random.bounded(3) == 0) {
                text += QChar(static_cast<char16_t>(0x064E + random.bounded(3)));
            }
        }
        text += u' ';
    }
    return text;
}

// Shows `text` as a sign that shows every text for a while: set, restarted, measured by
// CycleSteps() (which renders all of its glyphs) and stepped a little.
void showForAWhile(TGlimmage& marquee, const QString& text)
{
    marquee.setText(text);
    marquee.Restart();
    benchmark::DoNotOptimize(marquee.CycleSteps());
    for (int step = 0; step < 10; ++step) {
        marquee.nextStep();
    }
    // The workers' glyphs are taken in between steps, as the event loop does.
    QCoreApplication::processEvents();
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
// is shown for a while. Resident memory, the glyph cache's count and the CPU per text
// of the thousand before are reported after the first hundred texts and at each thousand:
// a cache that slowed down once full would show in the time per text.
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
        double blockStart = cpuSeconds();
        int blockFirst = 1;
        for (int index = 1; index <= texts; ++index) {
            const auto seed = static_cast<quint32>(index);
            showForAWhile(marquee, index % 3 == 0 ? latinWords(40, seed) : shapedWords(200, seed));
            if (index == 100 || index % 1000 == 0) {
                const QString at = QString::number(index);
                state.counters[("cpu_ms_per_text_" + at).toStdString()] =
                    (cpuSeconds() - blockStart) * 1e3 / (index - blockFirst + 1);
                state.counters[("rss_MB_" + at).toStdString()] = residentBytes() / 1e6;
                state.counters[("cache_MB_" + at).toStdString()] =
                    static_cast<double>(TGlimmage::GlyphCacheBytes()) / 1e6;
                blockStart = cpuSeconds();
                blockFirst = index + 1;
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

// A sign shown eight texts of 1 MiB, each restarting the board, then a hundred short ones:
// resident memory before, after the long ones and after the short ones, once the long
// texts' records have gone. What a long text held must not stay with the sign.
void BM_MemoryAfterLongTexts(benchmark::State& state)
{
    for (auto _ : state) {
        TGlimmage marquee;
        marquee.setSharedRun(false);
        marquee.resize(1280, 128);
        marquee.show();
        marquee.setText(QStringLiteral("Start"));
        marquee.Restart();
        QCoreApplication::processEvents();
        const double before = residentBytes();
        for (int index = 0; index < 8; ++index) {
            showForAWhile(marquee, wordsOfLength(index % 3, 1024 * 1024 - index));
        }
        const double afterLong = residentBytes();
        for (int index = 0; index < 100; ++index) {
            showForAWhile(marquee, QStringLiteral("Short text %1").arg(index));
        }
        // What the long runs held is let go of on the background thread.
        for (int turn = 0; turn < 50; ++turn) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        state.counters["rss_MB_before"] = before / 1e6;
        state.counters["rss_MB_after_long"] = afterLong / 1e6;
        state.counters["rss_MB_after_short"] = residentBytes() / 1e6;
    }
}
BENCHMARK(BM_MemoryAfterLongTexts)->Iterations(1)->Unit(benchmark::kSecond);

// A news sign in Arabic: 300 texts of 300 new words each, each measured by CycleSteps().
// The CPU per text on texts 51 to 100 and on the last 50, and resident memory at the 100th and the 300th text: a cache
// that evicts in bounded work keeps the two times alike once it is full.
void BM_SoakArabicNews(benchmark::State& state)
{
    constexpr int Texts = 300;
    for (auto _ : state) {
        TGlimmage marquee;
        marquee.setSharedRun(false);
        marquee.resize(1280, 128);
        marquee.show();
        double from = 0;
        double early = 0;
        for (int index = 1; index <= Texts; ++index) {
            // Measured only, as a host that renders each text to a file first does: every
            // glyph of it is rendered and cached, and no copy is appended.
            marquee.setText(arabicWords(300, static_cast<quint32>(index) + 7'000'000));
            benchmark::DoNotOptimize(marquee.CycleSteps());
            if (index == 50 || index == Texts - 50) {
                from = cpuSeconds();
            } else if (index == 100) {
                early = (cpuSeconds() - from) / 50;
                state.counters["rss_MB_100"] = residentBytes() / 1e6;
            }
        }
        const double late = (cpuSeconds() - from) / 50;
        state.counters["cpu_ms_per_text_51_100"] = early * 1e3;
        state.counters["cpu_ms_per_text_251_300"] = late * 1e3;
        state.counters["late_to_early"] = late / early;
        state.counters["rss_MB_300"] = residentBytes() / 1e6;
        state.counters["cache_MB_300"] = static_cast<double>(TGlimmage::GlyphCacheBytes()) / 1e6;
        while (Glyphs().hasPending()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
    }
}
BENCHMARK(BM_SoakArabicNews)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
} // namespace glimm::bench
