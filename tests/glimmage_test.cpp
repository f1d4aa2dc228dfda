#include <glimm/exception_handler.h>

#include "board/handle_exception.h"
#include "glyphs/cell_sampler.h"
#include "glyphs/glyph_cache.h"
#include "glyphs/glyph_renderer.h"
#include "marquee_probe.h"
#include "matrix_helpers.h"
#include "named_cases.h"

#include <QApplication>
#include <QCheckBox>
#include <QMessageBox>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <memory>
#include <stdexcept>

namespace glimm {
namespace {

using namespace glimm::testing;

// A marquee of a given size showing a text from a plain list without a trailing break,
// so that the text is exactly the characters given.
class Marquee : public EmptyRun {
protected:
    std::unique_ptr<MarqueeProbe> make(QSize size, const QString& text = QString())
    {
        auto marquee = std::make_unique<MarqueeProbe>();
        marquee->resize(size);
        marquee->show();
        if (!text.isNull()) {
            setText(text);
            marquee->setLines(&lines);
        }
        return marquee;
    }

    void setText(const QString& text)
    {
        lines.setTrailingLineBreak(false);
        lines.setLines(text.split('\n'));
        lines.setLineBreak("\n");
    }

    StringList lines;
};

TEST_F(Marquee, PitchIsTheHeightOverThirtyTwo)
{
    EXPECT_EQ(make({624, 320})->FSize, 10);
    EXPECT_EQ(make({624, 330})->FSize, 10);
    EXPECT_EQ(make({100, 64})->FSize, 2);
}

TEST_F(Marquee, DrawsAGlyphStartingOnTheLastColumnClippedAtTheRightEdge)
{
    auto marquee = make({624, 320});
    placeGlyphAt(matrixWithLitColumns({0}), 62);
    marquee->Paint();
    // Run column 62 starts at pixel 620; the frame ends at 623.
    EXPECT_EQ(marquee->FBuf.size(), QSize(624, 320));
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, {620, 0, 4, 320}), 4 * 320);
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, {0, 0, 620, 320}), 0);
}

TEST_F(Marquee, DrawsTheVisiblePartOfAGlyphReachingInFromTheLeft)
{
    auto marquee = make({624, 320});
    placeGlyphAt(matrixWithLitColumns({3, 5}), -4);
    marquee->Paint();
    // Column 3 stands left of the frame; column 5 on run column 1, pixels 10..19.
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, {10, 0, 10, 320}), 10 * 320);
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, marquee->FBuf.rect()), 10 * 320);
}

TEST_F(Marquee, LitCellsAreWholeSquaresAndTheRowsBelowTheGridStayGrey)
{
    auto marquee = make({624, 330});
    placeGlyphAt(uniformMatrix(LitCell), 0);
    marquee->Paint();
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, {0, 0, 320, 320}), 320 * 320);
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, {0, 320, 624, 10}), 0);
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, {320, 0, 304, 320}), 0);
}

TEST_F(Marquee, FirstCopyEntersThirtyTwoCellsFromTheLeft)
{
    auto marquee = make({624, 320}, "H");
    marquee->Execute();
    ASSERT_EQ(FontList().count(), 1);
    EXPECT_EQ(FontList()[0].Start(), 32);
    const int left = leftmostWhite(marquee->FBuf);
    EXPECT_GE(left, 320);
    EXPECT_LT(left, 320 + 8 * 10);
}

TEST_F(Marquee, FrameReachesTheScreen)
{
    auto marquee = make({300, 160}, "W");
    marquee->Execute();
    EXPECT_EQ(marquee->grab().toImage().convertToFormat(QImage::Format_RGB32), marquee->FBuf);
}

TEST_F(Marquee, FirstTickAppendsOneRecordPerCodeUnitAndAPauseAppendsNothing)
{
    auto marquee = make({624, 320}, "Mem\r\n");
    marquee->tick();
    EXPECT_EQ(FontList().count(), 5);
    EXPECT_TRUE(marquee->Enabled());

    marquee->setEnabled(false);
    marquee->setEnabled(true);
    marquee->tick();
    EXPECT_EQ(FontList().count(), 5);
    EXPECT_EQ(FontList()[0].Start(), 30);
}

TEST_F(Marquee, TextRepeatsWithoutEnd)
{
    auto marquee = make({624, 320}, "ab c");
    for (int i = 0; i < 400; ++i) {
        marquee->tick();
        ASSERT_GE(FontList().count(), 3) << "tick " << i;
        ASSERT_LE(FontList().count(), 8) << "tick " << i;
    }
    // Each copy follows the one before directly: the run stays in order with no gap.
    for (qsizetype i = 1; i < FontList().count(); ++i) {
        EXPECT_EQ(FontList()[i].Start(), FontList()[i - 1].Start() + FontList()[i - 1].Width() + 1);
    }
}

TEST_F(Marquee, TextOfOneCodeUnitComesBackThirtyTwoCellsFromTheLeft)
{
    auto marquee = make({624, 320}, "I");
    marquee->tick();
    ASSERT_EQ(FontList().count(), 1);
    ASSERT_EQ(FontList()[0].Start(), 32);
    int ticks = 0;
    do {
        marquee->tick();
        ++ticks;
        ASSERT_EQ(FontList().count(), 1) << "tick " << ticks;
    } while (FontList()[0].Start() != 32 && ticks < 100);
    EXPECT_LT(ticks, 100);
    EXPECT_GT(ticks, 16) << "came back before the first copy had left";
}

TEST_F(Marquee, EmptyTextAppendsNothingAndStaysGrey)
{
    auto marquee = make({624, 320}, "");
    marquee->Execute();
    marquee->tick(3);
    EXPECT_TRUE(FontList().isEmpty());
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, marquee->FBuf.rect()), 0);
}

TEST_F(Marquee, WithoutLoopOnlyExecuteBringsText)
{
    auto marquee = make({624, 320}, "ab");
    marquee->setLoop(false);
    marquee->tick();
    EXPECT_TRUE(FontList().isEmpty());
    marquee->Execute();
    EXPECT_EQ(FontList().count(), 2);
    marquee->tick();
    EXPECT_EQ(FontList().count(), 2);
    EXPECT_EQ(FontList()[0].Start(), 30);
}

TEST_F(Marquee, EditingTheTextChangesOnlyTheCopiesStillToCome)
{
    auto marquee = make({624, 320}, "ab");
    marquee->tick();
    ASSERT_EQ(FontList().count(), 2);

    setText("xyz");
    // The run now holds fewer records than the text has code units: a copy is due at once.
    marquee->tick();
    ASSERT_EQ(FontList().count(), 5);
    const char16_t expected[] = {u'a', u'b', u'x', u'y', u'z'};
    for (qsizetype i = 0; i < 5; ++i) {
        EXPECT_TRUE(FontList()[i].data().sharesMatrixWith(FontCache()[expected[i]])) << i;
    }
}

TEST_F(Marquee, RecordsOfACachedCodeUnitShareItsGlyph)
{
    // A copy of a megabyte appends a million records: each must be the cache's glyph, not
    // a glyph made anew, or the run's memory doubles and more.
    auto marquee = make({624, 320}, "abab");
    marquee->tick();
    marquee->Execute();
    ASSERT_EQ(FontList().count(), 8);
    for (qsizetype i = 0; i < 8; ++i) {
        const char16_t unit = i % 2 == 0 ? u'a' : u'b';
        EXPECT_TRUE(FontList()[i].glyph().sharesShapeWith(FontCache().glyphOf(unit))) << i;
    }
}

TEST_F(Marquee, TextsThatAreOnlyMeasuredKeepTheCacheWithinItsBudget)
{
    // A host that measures each new text (CycleSteps, as a render does) and never shows
    // it: every glyph is rendered and cached, and what earlier texts brought must go.
    TGlimmage::setGlyphCacheBudget(0);
    auto marquee = make({96, 32});
    qint64 most = 0;
    QRandomGenerator random(7);
    for (int text = 0; text < 60; ++text) {
        // Joined Arabic words no text before had: each cluster new in its company.
        QString words;
        for (int word = 0; word < 12; ++word) {
            for (int letter = 0; letter < 4; ++letter) {
                words += QChar(static_cast<char16_t>(0x0628 + random.bounded(19)));
            }
            words += u' ';
        }
        marquee->setText(words);
        ASSERT_GT(marquee->CycleSteps(), 0);
        most = std::max(most, TGlimmage::GlyphCacheBytes());
    }
    const qint64 budget = TGlimmage::GlyphCacheBudget();
    TGlimmage::setGlyphCacheBudget(TGlimmage::DefaultGlyphCacheBudget);
    // Over it by one text's glyphs at the most.
    EXPECT_LE(most, budget + budget / 4) << "budget " << budget;
    EXPECT_GT(most, budget / 2) << "enough texts to fill it";
}

// The steps until each copy of `marquee`'s text says it has left, counted from now: `count`
// of them, with the text each copy said.
std::vector<std::pair<int, QString>> stepsUntilCopiesLeave(MarqueeProbe& marquee, int count)
{
    std::vector<std::pair<int, QString>> left;
    int step = 0;
    const auto connection =
        QObject::connect(&marquee, &TGlimmage::CopyShown,
                         [&](const QString& text) { left.emplace_back(step, text); });
    while (static_cast<int>(left.size()) < count && step < 100'000) {
        ++step;
        marquee.tick();
    }
    QObject::disconnect(connection);
    return left;
}

// The frames of a board repeat with the period CycleSteps() gives, from the step its first
// copy reaches the start edge on: texts of one glyph too, whose copies come one at a time.
struct PeriodCase : NamedCase {
    QString text;
    int step;
    int gap = 0;
};

class BoardPeriod : public Marquee, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(BoardPeriod, IsThePeriodOfALongRunOfItsFrames)
{
    auto marquee = make({320, 32}, GetParam().text);
    marquee->muteTimer();
    marquee->setStep(GetParam().step);
    marquee->setGap(GetParam().gap);
    const qint64 period = marquee->CycleSteps();
    ASSERT_GT(period, 0);
    marquee->Execute();
    for (int step = 1; step < FontCols / GetParam().step; ++step) {
        marquee->tick();
    }
    std::vector<QImage> frames;
    for (qint64 step = 0; step < 3 * period; ++step) {
        marquee->tick();
        frames.push_back(marquee->FBuf.copy());
    }
    for (qint64 step = 0; step < 2 * period; ++step) {
        ASSERT_EQ(frames[static_cast<std::size_t>(step)],
                  frames[static_cast<std::size_t>(step + period)])
            << "step " << step << " of a period of " << period;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Texts, BoardPeriod,
    ::testing::Values(PeriodCase{{"OneWideGlyph"}, QStringLiteral("A"), 2},
                      PeriodCase{{"OneNarrowGlyph"}, QStringLiteral("I"), 2},
                      PeriodCase{{"OneVeryWideGlyph"}, QStringLiteral("W"), 2},
                      PeriodCase{{"OneGlyphAtStepOne"}, QStringLiteral("A"), 1},
                      PeriodCase{{"OneEmoji"}, QString::fromUtf8("\U0001F389"), 2},
                      PeriodCase{{"OneGlyphWithAGap"}, QStringLiteral("A"), 2, 5},
                      PeriodCase{{"TwoGlyphs"}, QStringLiteral("Hi"), 2},
                      PeriodCase{{"AWord"}, QStringLiteral("Hello"), 1},
                      PeriodCase{{"AWordWithAGap"}, QStringLiteral("Hello"), 2, 3},
                      PeriodCase{
                          {"ArabicJoined"}, QString::fromUtf8("\u0633\u0644\u0627\u0645"), 2}),
    caseName);

TEST_F(Marquee, EachCopySaysSoWhenItsLastGlyphHasLeft)
{
    auto marquee = make({624, 320}, "Hello");
    marquee->setStep(1);
    marquee->tick();
    const auto left = stepsUntilCopiesLeave(*marquee, 3);
    ASSERT_EQ(left.size(), 3u);
    EXPECT_EQ(left[0].second, "Hello");
    // From then on one copy leaves every copy's width in steps: its columns, at Step 1.
    EXPECT_EQ(left[1].first - left[0].first, marquee->CycleSteps());
    EXPECT_EQ(left[2].first - left[1].first, marquee->CycleSteps());
}

TEST_F(Marquee, TheFirstCopySaysSoOnTheStepItsLastGlyphLeaves)
{
    auto marquee = make({624, 320}, "Hello");
    marquee->setStep(1);
    marquee->tick();
    QSignalSpy shown(marquee.get(), &TGlimmage::CopyShown);
    while (shown.isEmpty()) {
        ASSERT_TRUE(FontList()[0].data().sharesMatrixWith(FontCache()[u'H']) ||
                    FontList()[0].data().sharesMatrixWith(FontCache()[u'e']) ||
                    FontList()[0].data().sharesMatrixWith(FontCache()[u'l']) ||
                    FontList()[0].data().sharesMatrixWith(FontCache()[u'o']))
            << "said after its last glyph had left";
        const bool oLeads = FontList()[0].data().sharesMatrixWith(FontCache()[u'o']);
        marquee->tick();
        if (!shown.isEmpty()) {
            EXPECT_TRUE(oLeads) << "said before its last glyph left";
        }
    }
    EXPECT_TRUE(FontList()[0].data().sharesMatrixWith(FontCache()[u'H']));
}

TEST_F(Marquee, ACopyOfAnEarlierTextSaysWhichAndAClearedOneSaysNothing)
{
    auto marquee = make({624, 320}, "ab");
    marquee->tick();
    setText("xyz");
    const auto left = stepsUntilCopiesLeave(*marquee, 2);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].second, "ab");
    EXPECT_EQ(left[1].second, "xyz");

    FontList().clear();
    QSignalSpy shown(marquee.get(), &TGlimmage::CopyShown);
    marquee->tick(FontCols);
    EXPECT_EQ(shown.count(), 0) << "the copies cleared away were never shown whole";
}

TEST_F(Marquee, RestartPutsTheTextAtTheStartEdgeAtOnceAndLeavesTheRunningAlone)
{
    auto marquee = make({624, 320}, "ab");
    marquee->setStep(1);
    marquee->tick(40);
    ASSERT_FALSE(FontList().isEmpty());
    setText("xyz");
    QSignalSpy shown(marquee.get(), &TGlimmage::CopyShown);
    marquee->setEnabled(false);

    marquee->Restart();
    EXPECT_FALSE(marquee->Enabled());
    ASSERT_EQ(FontList().count(), 3);
    EXPECT_EQ(FontList()[0].Start(), FontCols);
    EXPECT_TRUE(FontList()[0].data().sharesMatrixWith(FontCache()[u'x']));
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, {0, 0, FontCols * 10, 320}), 0)
        << "the frame still showed the copies cleared away";

    const auto left = stepsUntilCopiesLeave(*marquee, 1);
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].second, "xyz") << "a cleared copy of ab was said to be shown";
    EXPECT_EQ(shown.count(), 1);
}

TEST_F(Marquee, MarqueesWithRunsOfTheirOwnShowEachItsOwnTextAtItsOwnPace)
{
    QWidget window;
    MarqueeProbe fast(&window);
    MarqueeProbe slow(&window);
    for (const auto& [marquee, text, step] :
         {std::tuple{&fast, "ab", 2}, std::tuple{&slow, "xyz", 1}}) {
        marquee->setGeometry(0, 0, 624, 320);
        QSignalSpy changed(marquee, &TGlimmage::SharedRunChanged);
        marquee->setSharedRun(false);
        EXPECT_FALSE(marquee->SharedRun());
        EXPECT_EQ(changed.count(), 1);
        marquee->setText(QString::fromLatin1(text));
        marquee->setStep(step);
    }
    window.show();
    for (int i = 0; i < 50; ++i) {
        fast.tick();
        slow.tick();
    }
    EXPECT_TRUE(FontList().isEmpty()) << "the shared run took glyphs";

    // Each shows what it would show alone on the shared run.
    for (const auto& [marquee, text, step] :
         {std::tuple{&fast, "ab", 2}, std::tuple{&slow, "xyz", 1}}) {
        FontList().clear();
        auto alone = make({624, 320}, QString::fromLatin1(text));
        alone->setStep(step);
        alone->tick(50);
        EXPECT_EQ(marquee->FBuf, alone->FBuf) << text;
    }

    // Back on the shared run, it shows that run as it stands.
    fast.setSharedRun(true);
    EXPECT_TRUE(fast.SharedRun());
    FontList().clear();
    fast.tick();
    EXPECT_FALSE(FontList().isEmpty());
}

TEST_F(Marquee, AMarqueeWithARunOfItsOwnMayGoWhileItsGlyphsAreRendered)
{
    QString rare;
    for (char16_t unit = 0xAC00; unit < 0xAC00 + 300; ++unit) {
        rare += QChar(unit);
    }
    auto marquee = make({624, 320});
    marquee->setSharedRun(false);
    marquee->setText(rare);
    marquee->tick();
    ASSERT_TRUE(Glyphs().hasPending());
    marquee.reset();
    // The workers' glyphs arrive for a run that has gone.
    receiveEveryGlyph();
    EXPECT_TRUE(FontList().isEmpty());
}

TEST_F(Marquee, AGapStandsBetweenCopiesAndNotBeforeTheFirst)
{
    auto marquee = make({624, 320}, "ab");
    QSignalSpy changed(marquee.get(), &TGlimmage::GapChanged);
    marquee->setGap(5);
    marquee->setGap(TGlimmage::MaxGap + 1);
    EXPECT_EQ(marquee->Gap(), TGlimmage::MaxGap) << "clamped";
    marquee->setGap(5);
    EXPECT_EQ(changed.count(), 3);
    marquee->Execute();
    ASSERT_EQ(FontList()[0].Start(), FirstStart);
    while (FontList().count() < 3) {
        marquee->tick();
    }
    // The first copy's b, then five blank columns, then the next copy's a.
    const TFontClass b = FontList()[FontList().count() - 3];
    const TFontClass a = FontList()[FontList().count() - 2];
    EXPECT_EQ(a.Start(), b.Start() + b.glyph().columns() + 5);
}

TEST_F(Marquee, FromTheEdgeEachCopyComesOnPastTheLastColumn)
{
    auto marquee = make({624, 320}, "ab");
    marquee->setEnterFromEdge(true);
    marquee->Execute();
    // 62 whole cells and a part: the first copy starts one past the last.
    ASSERT_EQ(FontList()[0].Start(), 63);
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, marquee->FBuf.rect()), 0);
    while (FontList().count() == 2) {
        marquee->tick();
    }
    // The second copy came when the first began to leave, at the edge rather than right
    // after it.
    ASSERT_EQ(FontList().count(), 3);
    EXPECT_GE(FontList()[1].Start(), 62);
    EXPECT_LE(FontList()[1].Start(), 63);
    EXPECT_LT(FontList()[0].Start(), 32);
}

TEST_F(Marquee, EnlargingKeepsRunColumnsAndGrowsTheCells)
{
    auto marquee = make({624, 320});
    placeGlyphAt(matrixWithLitColumns({0}), 3);
    marquee->Paint();
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, marquee->FBuf.rect()), 10 * 320);

    marquee->resize(1248, 640);
    EXPECT_EQ(marquee->FSize, 20);
    marquee->Paint();
    EXPECT_EQ(FontList()[FontList().count() - 1].Start(), 3);
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, {60, 0, 20, 640}), 20 * 640);
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, marquee->FBuf.rect()), 20 * 640);
}

TEST_F(Marquee, CharacterOutsideTheBasicPlaneIsOneGlyph)
{
    const QString grinning = QString::fromUtf8("\xF0\x9F\x98\x80");
    auto marquee = make({624, 320}, grinning);
    marquee->Execute();
    ASSERT_EQ(FontList().count(), 1);
    EXPECT_GT(FontList()[0].data().rightmostLitColumn(), 0);
}

TEST_F(Marquee, TwoMarqueesShareOneRun)
{
    auto first = make({624, 320}, "ab");
    StringList otherLines({"xyz"});
    otherLines.setTrailingLineBreak(false);
    auto second = std::make_unique<MarqueeProbe>();
    second->resize(624, 320);
    second->show();
    second->setLines(&otherLines);

    first->tick();
    EXPECT_EQ(FontList().count(), 2);
    // Its own text is longer than the run: it appends a copy after the first one's.
    second->tick();
    ASSERT_EQ(FontList().count(), 5);
    EXPECT_EQ(FontList()[0].Start(), 30);
    EXPECT_EQ(FontList()[2].Start(), FontList()[1].Start() + FontList()[1].Width() + 1);
    // Each marquee draws every record of the run, whichever text it came from.
    first->Paint();
    EXPECT_EQ(first->FBuf, second->FBuf);
}

// Catches: a frame of millions of pixels built on every step of a minimised or hidden
// board, and a stale frame when it shows again.
TEST_F(Marquee, BuildsNoFrameNobodySeesAndTheRightOneWhenShownAgain)
{
    auto marquee = make({624, 320}, "Sale");
    marquee->tick(3);
    for (const bool minimise : {false, true}) {
        const qint64 before = marquee->FBuf.cacheKey();
        const QImage seen = marquee->FBuf.copy();
        if (minimise) {
            marquee->showMinimized();
        } else {
            marquee->hide();
        }
        const TFontClass first = FontList()[0];
        marquee->tick(4);
        EXPECT_EQ(FontList()[0].Start(), first.Start() - 4 * ScrollStep) << "the run moves on";
        EXPECT_EQ(marquee->FBuf.cacheKey(), before) << "no frame was built";
        EXPECT_EQ(marquee->FBuf, seen);
        marquee->showNormal();
        const QImage shown = marquee->grab().toImage().convertToFormat(QImage::Format_RGB32);
        marquee->Paint();
        EXPECT_EQ(shown, marquee->FBuf) << "the frame of where the run stands now";
        EXPECT_NE(shown, seen);
    }
}

TEST_F(Marquee, EnabledReportsTheAnimationAndWritesBothFlags)
{
    auto marquee = make({624, 320}, "a");
    EXPECT_FALSE(marquee->Enabled());
    EXPECT_TRUE(marquee->isEnabled());

    marquee->setEnabled(true);
    EXPECT_TRUE(marquee->Enabled());
    marquee->setEnabled(false);
    EXPECT_FALSE(marquee->Enabled());
    EXPECT_FALSE(marquee->isEnabled());

    // Execute starts the animation without touching the widget's own flag.
    marquee->Execute();
    EXPECT_TRUE(marquee->Enabled());
    EXPECT_FALSE(marquee->isEnabled());
}

// However the widget's own flag changes, the animation follows it: through a QWidget
// pointer, a string-based slot, or an ancestor disabled and enabled again.
TEST_F(Marquee, TheAnimationFollowsTheWidgetsFlagByEveryPath)
{
    QWidget parent;
    auto marquee = make({624, 320}, "a");
    marquee->setParent(&parent);
    const auto agree = [&marquee] { return marquee->Enabled() == marquee->isEnabled(); };

    QWidget* asWidget = marquee.get();
    asWidget->setEnabled(false);
    EXPECT_FALSE(marquee->Enabled());
    asWidget->setEnabled(true);
    EXPECT_TRUE(marquee->Enabled()) << "enabled through a QWidget pointer, it animates";
    EXPECT_TRUE(agree());

    QCheckBox toggle;
    QObject::connect(&toggle, SIGNAL(toggled(bool)), marquee.get(), SLOT(setEnabled(bool)));
    toggle.setChecked(true);
    toggle.setChecked(false);
    EXPECT_FALSE(marquee->Enabled()) << "paused through a string-based slot";
    toggle.setChecked(true);
    EXPECT_TRUE(marquee->Enabled());
    EXPECT_TRUE(agree());

    parent.setEnabled(false);
    EXPECT_FALSE(marquee->Enabled()) << "a disabled parent pauses it";
    EXPECT_TRUE(agree());
    parent.setEnabled(true);
    EXPECT_TRUE(marquee->Enabled());
    EXPECT_TRUE(agree());

    // Paused by its own hand, it stays paused when the parent comes back.
    marquee->setEnabled(false);
    parent.setEnabled(false);
    parent.setEnabled(true);
    EXPECT_FALSE(marquee->Enabled());
    EXPECT_TRUE(agree());
    marquee->setParent(nullptr);
}

TEST_F(Marquee, LoopIsOnByDefault)
{
    EXPECT_TRUE(make({10, 10})->Loop());
}

TEST_F(Marquee, WithoutATextSourceNothingIsRead)
{
    auto marquee = make({624, 320});
    marquee->Execute();
    marquee->tick(2);
    EXPECT_TRUE(FontList().isEmpty());
}

TEST_F(Marquee, ForgetsATextSourceThatIsDestroyed)
{
    auto marquee = make({624, 320});
    auto source = std::make_unique<StringList>(QStringList{"ab"});
    marquee->setLines(source.get());
    source.reset();
    EXPECT_EQ(marquee->Lines(), nullptr);
    marquee->tick();
    EXPECT_TRUE(FontList().isEmpty());
}

TEST_F(Marquee, SaysWhenItsSourceChangesOrIsDestroyed)
{
    auto marquee = make({624, 320});
    QSignalSpy changed(marquee.get(), &TGlimmage::LinesChanged);
    const auto saidLast = [&changed] {
        return changed.isEmpty() ? nullptr : changed.last().at(0).value<TextSource*>();
    };
    auto source = std::make_unique<StringList>(QStringList{"ab"});
    marquee->setLines(source.get());
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(saidLast(), source.get());
    marquee->setLines(source.get());
    EXPECT_EQ(changed.count(), 1) << "the same source again is no change";
    // Text takes the marquee's own list, once; a new text in it is no new source.
    marquee->setText(QStringLiteral("one"));
    ASSERT_EQ(changed.count(), 2);
    TextSource* own = marquee->Lines();
    EXPECT_EQ(saidLast(), own);
    marquee->setText(QStringLiteral("two"));
    EXPECT_EQ(changed.count(), 2);
    marquee->setLines(source.get());
    source.reset();
    ASSERT_EQ(changed.count(), 4);
    EXPECT_EQ(saidLast(), nullptr);
    marquee->setLines(nullptr);
    EXPECT_EQ(changed.count(), 4) << "no source, as before";
}

TEST_F(Marquee, SaysNothingOfItsOwnTextWhileItIsDestroyed)
{
    // A host's slot that reads the marquee, as a Python program's does: the marquee's own
    // line list dies with it, and telling of that would call the slot on a marquee half
    // torn down.
    auto marquee = make({624, 320});
    marquee->setText(QStringLiteral("Closing at six"));
    int told = 0;
    QObject::connect(marquee.get(), &TGlimmage::TextChanged, marquee.get(),
                     [&told, board = marquee.get()] {
                         ++told;
                         (void)board->Text();
                     });
    QObject::connect(marquee.get(), &TGlimmage::LinesChanged, marquee.get(),
                     [&told, board = marquee.get()] {
                         ++told;
                         (void)board->Lines();
                     });
    marquee.reset();
    EXPECT_EQ(told, 0);
}

TEST_F(Marquee, TooLowForACellShowsGreyAndCachesNothing)
{
    const char16_t unseen = u'\x2603';
    auto marquee = make({624, 31}, QString(QChar(unseen)));
    EXPECT_EQ(marquee->FSize, 0);
    FontList().append(uniformMatrix(LitCell));
    marquee->Execute();
    marquee->tick();
    EXPECT_TRUE(FontCache()[unseen].isNull());
    EXPECT_EQ(marquee->FBuf.size(), QSize(624, 31));
    EXPECT_EQ(pixelsOtherThanGrey(marquee->FBuf, marquee->FBuf.rect()), 0);
}

// A marquee that never got a resize event (hidden, sized afterwards) still samples with
// the pitch of the raster it renders, so the glyph it caches is the right one for good.
TEST_F(Marquee, FirstCopyBeforeAnyResizeSamplesWithTheRastersPitch)
{
    const char16_t unseen = u'\x0416';
    MarqueeProbe marquee;
    marquee.setAttribute(Qt::WA_DontShowOnScreen);
    marquee.resize(624, 320);
    setText(QString(QChar(unseen)));
    marquee.setLines(&lines);
    marquee.Execute();
    receiveEveryGlyph();
    GlyphRenderer renderer(320);
    EXPECT_EQ(FontCache()[unseen], SampleCells(renderer.render(unseen), 10));
}

// Rendered into a square of whole cells, a glyph gets no pixels from below the grid: it
// has the cells it would have at the multiple of 32 below. Each row uses a character no
// other test renders, since the first rendering is cached for good.
struct WholeCellsCase : NamedCase {
    int height;
    char16_t codeUnit;
};

class GlyphAtHeight : public Marquee, public ::testing::WithParamInterface<WholeCellsCase> {};

TEST_P(GlyphAtHeight, HasTheCellsOfTheMultipleOfThirtyTwoBelow)
{
    const char16_t unit = GetParam().codeUnit;
    auto marquee = make({200, GetParam().height}, QString(QChar(unit)));
    marquee->Execute();
    receiveEveryGlyph();
    const int pitch = GetParam().height / FontRows;
    GlyphRenderer renderer(pitch * FontRows);
    EXPECT_EQ(FontCache()[unit], SampleCells(renderer.render(unit), pitch));
}

INSTANTIATE_TEST_SUITE_P(Marquee, GlyphAtHeight,
                         ::testing::Values(WholeCellsCase{{"HAt63"}, 63, u'\x0126'},
                                           WholeCellsCase{{"HAt48"}, 48, u'\x0124'},
                                           WholeCellsCase{{"gAt63"}, 63, u'\x011D'},
                                           WholeCellsCase{{"gAt319"}, 319, u'\x0123'}),
                         caseName);

class ThrowingSource : public TextSource {
public:
    explicit ThrowingSource(const char* message = "the text is gone")
        : message_(message)
    {
    }
    QString Text() const override { throw std::runtime_error(message_); }
    qsizetype Length() const override { throw std::runtime_error(message_); }

private:
    const char* message_;
};

TEST_F(Marquee, FailingStepGoesToTheHandlerAndTheAnimationGoesOn)
{
    QStringList reported;
    setExceptionHandler(
        [&reported](std::exception_ptr failure) { reported << exceptionMessage(failure); });
    auto marquee = make({624, 320});
    ThrowingSource source;
    marquee->setLines(&source);
    marquee->setEnabled(true);

    marquee->fireTimer();
    marquee->fireTimer();

    EXPECT_EQ(reported, QStringList({"the text is gone", "the text is gone"}));
    EXPECT_TRUE(marquee->Enabled());
    setExceptionHandler({});
}

TEST_F(Marquee, FailingExecuteStartsNothing)
{
    auto marquee = make({624, 320});
    ThrowingSource source;
    marquee->setLines(&source);
    EXPECT_THROW(marquee->Execute(), std::runtime_error);
    EXPECT_FALSE(marquee->Enabled());
}

int openMessageBoxes()
{
    int count = 0;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        count += qobject_cast<QMessageBox*>(widget) != nullptr && widget->isVisible();
    }
    return count;
}

void closeMessageBoxes()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            box->close();
        }
    }
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(Marquee, RepeatedFailuresShowOneMessageAtATime)
{
    auto marquee = make({624, 320});
    ThrowingSource source;
    marquee->setLines(&source);
    for (int i = 0; i < 5; ++i) {
        marquee->fireTimer();
    }
    EXPECT_EQ(openMessageBoxes(), 1);

    closeMessageBoxes();
    marquee->fireTimer();
    EXPECT_EQ(openMessageBoxes(), 0) << "the message just closed came back";

    HandleException(std::make_exception_ptr(std::logic_error("another fault")));
    EXPECT_EQ(openMessageBoxes(), 1);
    closeMessageBoxes();
}

// The run moves on before the refill fails; a frame that stayed behind would jump as soon
// as the text source recovers.
TEST_F(Marquee, FailingStepStillShowsWhereTheRunStands)
{
    setExceptionHandler([](std::exception_ptr) {});
    auto marquee = make({624, 320});
    placeGlyphAt(matrixWithLitColumns({0}), 40);
    ThrowingSource source;
    marquee->setLines(&source);
    marquee->Paint();
    ASSERT_EQ(leftmostWhite(marquee->FBuf), 400);

    marquee->fireTimer();
    EXPECT_EQ(leftmostWhite(marquee->FBuf), 380);
    setExceptionHandler({});
}

// A host's handler that throws would otherwise end the program from inside the event loop.
TEST_F(Marquee, FailingHandlerFallsBackToTheMessageBox)
{
    setExceptionHandler([](std::exception_ptr) { throw std::logic_error("the handler broke"); });
    auto marquee = make({624, 320});
    ThrowingSource source("the text is gone again");
    marquee->setLines(&source);
    marquee->fireTimer();
    setExceptionHandler({});

    ASSERT_EQ(openMessageBoxes(), 1);
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(widget)) {
            EXPECT_EQ(box->text(), "the text is gone again");
        }
    }
    closeMessageBoxes();
}

} // namespace
} // namespace glimm
