// Glyphs rendered off the animation's path must change nothing that shows: every frame is
// the frame an all-at-once rendering draws, cell for cell. Each case uses characters of
// its own, since the process's cache keeps the first rendering of a character for good.
#include "glyphs/glyph_copy.h"
#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_renderer.h"
#include "marquee_probe.h"
#include "named_cases.h"

#include <QCoreApplication>
#include <QRandomGenerator>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace glimm {
namespace {

using namespace glimm::testing;

// The sign board as a rendering of every glyph at the moment its copy is appended builds
// it, with a run and a cache of its own, and its frame drawn the plainest way.
class ReferenceBoard {
public:
    void step(const QString& text, int height)
    {
        run_.advance();
        if (run_.wantsCopyOf(static_cast<qsizetype>(GlyphKeysOf(text, false).size()))) {
            appendCopyAt(text, height);
        }
    }

    void appendCopyAt(const QString& text, int height)
    {
        const int pitch = GlyphPitchFor(height);
        if (text.isEmpty() || pitch == 0) {
            return;
        }
        std::unique_ptr<GlyphRenderer>& renderer = renderers_[pitch];
        if (!renderer) {
            renderer = std::make_unique<GlyphRenderer>(pitch * FontRows);
        }
        appendCopy(GlyphKeysOf(text, false), run_, cache_,
                   [&renderer](const GlyphKey& key) { return renderer->glyph(key); });
    }

    QImage frame(QSize size)
    {
        QImage frame(size, QImage::Format_RGB32);
        frame.fill(Grey);
        const int pitch = size.height() / FontRows;
        if (pitch == 0) {
            return frame;
        }
        for (qsizetype i = 0; i < run_.count(); ++i) {
            const TFontClass record = run_[i];
            if (record.Start() > size.width() / pitch) {
                break;
            }
            for (int column = 0; column < record.glyph().pieceCount() * FontCols; ++column) {
                const TFontData& piece = record.glyph().piece(column / FontCols);
                for (int row = 0; row < FontRows; ++row) {
                    if (piece.isLit(column % FontCols, row)) {
                        const QRect cell((record.Start() + column) * pitch, row * pitch, pitch,
                                         pitch);
                        const QRect inside = cell & frame.rect();
                        for (int y = inside.top(); y <= inside.bottom(); ++y) {
                            for (int x = inside.left(); x <= inside.right(); ++x) {
                                frame.setPixel(x, y, White);
                            }
                        }
                    }
                }
            }
        }
        return frame;
    }

private:
    GlyphRun run_;
    GlyphCache cache_;
    std::map<int, std::unique_ptr<GlyphRenderer>> renderers_;
};

// `count` distinct characters from `first` on, `stride` code units apart, with a space now
// and then.
QString distinctText(char16_t first, int count, int stride = 1)
{
    QString text;
    for (int i = 0; i < count; ++i) {
        text += QChar(static_cast<char16_t>(first + i * stride));
        if (i % 7 == 6) {
            text += u' ';
        }
    }
    return text;
}

// Slows every worker down by up to `mostMs` before each glyph, at random, for as long as
// it lives: records then come into view before their glyphs arrive.
class SlowWorkers {
public:
    explicit SlowWorkers(int mostMs)
    {
        Glyphs().setBeforeEachGlyph([mostMs] {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(QRandomGenerator::global()->bounded(mostMs + 1)));
        });
    }
    SlowWorkers(const SlowWorkers&) = delete;
    SlowWorkers& operator=(const SlowWorkers&) = delete;
    ~SlowWorkers() { Glyphs().setBeforeEachGlyph({}); }
};

// Holds every worker before each glyph until the test lets them through: what arrives
// between two steps is then the test's choice, not the machine's speed.
class WorkerGate {
public:
    WorkerGate()
    {
        Glyphs().setBeforeEachGlyph([this] {
            std::unique_lock lock(mutex_);
            opened_.wait(lock, [this] { return open_; });
        });
    }
    WorkerGate(const WorkerGate&) = delete;
    WorkerGate& operator=(const WorkerGate&) = delete;
    ~WorkerGate()
    {
        setOpen(true);
        receiveEveryGlyph();
        Glyphs().setBeforeEachGlyph({});
    }

    void setOpen(bool open)
    {
        {
            const std::lock_guard lock(mutex_);
            open_ = open;
        }
        opened_.notify_all();
    }

    // Lets the workers through until a glyph has settled the next record, or none is left
    // to them; whether one settled.
    bool settleOneRecord()
    {
        const qsizetype settled = FontList().settledCount();
        setOpen(true);
        while (FontList().settledCount() == settled && Glyphs().hasPending()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        setOpen(false);
        return FontList().settledCount() > settled;
    }

private:
    std::mutex mutex_;
    std::condition_variable opened_;
    bool open_ = false;
};

struct FramesCase : NamedCase {
    char16_t first;
    int distinct;
    int stride;
    QSize size;
    // The step from which on the board has another size, and that size.
    int resizeAt;
    QSize resized;
};

class PendingGlyphs : public EmptyRun, public ::testing::WithParamInterface<FramesCase> {};

TEST_P(PendingGlyphs, DrawEveryFrameAsAnAllAtOnceRenderingDoes)
{
    const FramesCase& scene = GetParam();
    WorkerGate gate;
    StringList lines({distinctText(scene.first, scene.distinct, scene.stride)});
    lines.setTrailingLineBreak(false);
    const QString text = lines.Text();
    MarqueeProbe marquee;
    marquee.muteTimer();
    marquee.resize(scene.size);
    marquee.show();
    marquee.setLines(&lines);
    ReferenceBoard reference;
    QRandomGenerator random(scene.distinct);
    bool wentPending = false;
    bool cameBetweenSteps = false;

    for (int step = 0; step < 160; ++step) {
        if (step == scene.resizeAt) {
            marquee.resize(scene.resized);
        }
        marquee.tick();
        reference.step(text, marquee.height());
        wentPending = wentPending || Glyphs().hasPending();
        ASSERT_EQ(marquee.FBuf, reference.frame(marquee.size())) << "step " << step;
        // Now and then between steps a worker's glyph settles a record; otherwise the
        // records come into view before their glyphs.
        if (random.bounded(3) == 0 && Glyphs().hasPending()) {
            cameBetweenSteps = gate.settleOneRecord() || cameBetweenSteps;
        }
    }
    gate.setOpen(true);
    receiveEveryGlyph();
    EXPECT_TRUE(wentPending) << "the case never left glyphs for later";
    EXPECT_TRUE(cameBetweenSteps) << "no worker's glyph ever settled a record";
}

INSTANTIATE_TEST_SUITE_P(
    Glyphs, PendingGlyphs,
    ::testing::Values(
        FramesCase{{"TallBoard"}, u'\x4E00', 120, 1, {1500, 959}, 1000, {}},
        FramesCase{{"ManyAtTheProgramsSize"}, u'\x5000', 700, 1, {624, 320}, 1000, {}},
        FramesCase{{"ResizedBetweenCopies"}, u'\x6000', 150, 1, {900, 700}, 60, {1300, 400}},
        FramesCase{{"NarrowerThanTheFirstColumn"}, u'\x7000', 150, 1, {150, 959}, 1000, {}},
        // Greek, Cyrillic, Armenian, Hebrew, Arabic, Syriac, Thaana, N'Ko, the Indic
        // scripts, Thai, Georgian, Hangul and Ethiopic: a face opened for each.
        FramesCase{{"ManyScripts"}, u'\x0391', 160, 41, {1200, 500}, 1000, {}}),
    caseName);

// A marquee 959 pixels high whose first step leaves 300 new glyphs to the workers.
class PendingAfterTheFirstStep : public EmptyRun {
protected:
    void start(char16_t first, int width)
    {
        lines.setLines({distinctText(first, 300)});
        lines.setTrailingLineBreak(false);
        marquee = std::make_unique<MarqueeProbe>();
        marquee->muteTimer();
        marquee->resize(width, 959);
        marquee->show();
        marquee->setLines(&lines);
        marquee->tick();
        ASSERT_TRUE(Glyphs().hasPending());
    }

    StringList lines;
    std::unique_ptr<MarqueeProbe> marquee;
};

// Pending records are settled on the tick that needs them even when no slice ever runs.
TEST_F(PendingAfterTheFirstStep, AreRenderedWhenTheyComeIntoView)
{
    ASSERT_NO_FATAL_FAILURE(start(u'\x8000', 1500));
    EXPECT_LT(FontList().settledCount(), FontList().count());
    EXPECT_GT(leftmostWhite(marquee->FBuf), 0) << "the first glyphs are on the board at once";
    marquee->tick(100);
    EXPECT_GE(FontList().settledCount(), 1);
    EXPECT_GT(pixelsOtherThanGrey(marquee->FBuf, marquee->FBuf.rect()), 0);
}

// A marquee that goes away while the workers are busy leaves its pending glyphs to the
// run, which outlives it; they arrive without touching the marquee.
TEST_F(PendingAfterTheFirstStep, GlyphsOutliveTheMarqueeThatAskedForThem)
{
    const SlowWorkers slow(5);
    ASSERT_NO_FATAL_FAILURE(start(u'\x9000', 800));
    marquee.reset();
    receiveEveryGlyph();
    EXPECT_EQ(FontList().settledCount(), FontList().count());
}

} // namespace
} // namespace glimm
