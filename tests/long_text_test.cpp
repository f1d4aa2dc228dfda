// A long text (tens of thousands of glyphs) has its glyphs worked out off the GUI thread and
// its copy appended a slice at a time. None of that may show: the run ends as one appended
// at once would, with each copy whole, once, in order, and spaced as asked. The cases run
// inside a running event loop, as a program's handlers do, but for the one of a host that
// steps the board itself.
#include "glyphs/glyph_cache.h"
#include "glyphs/glyph_factory.h"
#include "glyphs/glyph_keys.h"
#include "marquee_probe.h"
#include "named_cases.h"

#include <QCoreApplication>
#include <QSignalSpy>

namespace glimm {
namespace {

using namespace glimm::testing;

// A text of `length` code units: a sentence over and over, in one script.
QString sentencesOf(const QString& sentence, qsizetype length)
{
    return sentence.repeated(length / sentence.size() + 1).left(length);
}

// Longer than a text worked out at once, and than one slice of a copy.
constexpr qsizetype Long = 40'000;

const QString Latin = QStringLiteral("Glimm shows a text as a sign board. ");
const QString Arabic = QString::fromUtf16(u"\u064A\u0639\u0631\u0636 \u0627\u0644\u0646\u0635 "
                                          u"\u0639\u0644\u0649 \u0644\u0648\u062D\u0629. ");

class LongText : public EmptyRun {
protected:
    void SetUp() override
    {
        EmptyRun::SetUp();
        marquee_.muteTimer();
        marquee_.resize(64, FontRows);
        marquee_.show();
    }
    void TearDown() override
    {
        receiveEveryGlyph();
        EmptyRun::TearDown();
    }

    // Every record of the shared run stands right after the one before it, or `gap` on
    // where a copy of `keys` begins, and shows the glyph of its key.
    void expectCopiesOf(const std::vector<GlyphKey>& keys, int copies, int gap = 0)
    {
        GlyphRun& run = FontList();
        ASSERT_EQ(run.count(), static_cast<qsizetype>(keys.size()) * copies);
        EXPECT_EQ(run.promised(), 0);
        for (qsizetype index = 0; index < run.count(); ++index) {
            const std::size_t key = static_cast<std::size_t>(index) % keys.size();
            const TFontClass record = run[index];
            ASSERT_EQ(record.data(), FontCache()[keys[key]].cells()) << "record " << index;
            if (index + 1 < run.count()) {
                const int after = record.Start() + record.glyph().columns();
                const int next = run[index + 1].Start();
                ASSERT_EQ(next, key + 1 == keys.size() ? after + gap : after) << "record " << index;
            }
        }
    }

    MarqueeProbe marquee_;
};

struct Script : NamedCase {
    const QString* sentence;
};

class LongTextInScripts : public LongText, public ::testing::WithParamInterface<Script> {};

// Catches: a slice appended twice or not at all, slices out of order, and a board that
// holds the GUI thread while the glyphs are worked out.
TEST_P(LongTextInScripts, ComesWholeAndInOrder)
{
    inRunningEventLoop([&] {
        const QString text = sentencesOf(*GetParam().sentence, Long);
        marquee_.setText(text);
        marquee_.Execute();
        EXPECT_EQ(FontList().count(), 0) << "worked out on the GUI thread";
        receiveEveryGlyph();
        // Read as its direction says: Arabic from the right.
        expectCopiesOf(GlyphKeysOf(text, text.isRightToLeft()), 1);
    });
}
INSTANTIATE_TEST_SUITE_P(, LongTextInScripts,
                         ::testing::Values(Script{{"Latin"}, &Latin}, Script{{"Arabic"}, &Arabic}),
                         caseName);

// Catches: a stream of long texts worked out one after another, each appended in turn.
TEST_F(LongText, ANewerTextSupersedesOneStillBeingWorkedOut)
{
    inRunningEventLoop([&] {
        const QString newest = sentencesOf(QStringLiteral("The newest words on the board. "), Long);
        marquee_.setText(sentencesOf(Latin, Long));
        marquee_.Execute();
        // Each step asks for the glyphs of the text as it is then.
        marquee_.setText(sentencesOf(QStringLiteral("Newer words on the board. "), Long));
        marquee_.tick();
        marquee_.setText(newest);
        marquee_.tick();
        receiveEveryGlyph();
        expectCopiesOf(GlyphKeysOf(newest, false), 1);
    });
}

// Catches: the rest of a copy still appended after a restart cleared its start, leaving a
// copy and a half.
TEST_F(LongText, ARestartWhileACopyIsComingLeavesOneCopy)
{
    inRunningEventLoop([&] {
        const QString text = sentencesOf(Latin, Long);
        marquee_.setText(text);
        marquee_.Execute();
        while (FontList().count() == 0) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        ASSERT_GT(FontList().promised(), 0) << "the copy came whole: the test shows nothing";
        marquee_.Restart();
        receiveEveryGlyph();
        expectCopiesOf(GlyphKeysOf(text, false), 1);
    });
}

// Catches: a second copy placed after the records appended so far rather than after the
// ones still coming.
TEST_F(LongText, CopiesStillComingKeepTheirGap)
{
    inRunningEventLoop([&] {
        const QString text = sentencesOf(Latin, Long);
        marquee_.setGap(5);
        marquee_.setText(text);
        marquee_.Execute();
        marquee_.Execute();
        receiveEveryGlyph();
        expectCopiesOf(GlyphKeysOf(text, false), 2, 5);
    });
}

// Catches: a host that steps the board itself, with no event loop (a sign rendered to a
// file), left with no copy or half of one, and a copy said to be shown before its last
// glyph has left.
TEST_F(LongText, AHostThatStepsTheBoardItselfGetsTheWholeCopyAndHearsWhenItWasShown)
{
    const QString text = sentencesOf(Latin, Long);
    // Hidden: the steps build no frame, and tens of thousands of them take no time.
    marquee_.hide();
    marquee_.setText(text);
    marquee_.setLoop(false);
    QSignalSpy shown(&marquee_, &TGlimmage::CopyShown);
    marquee_.Execute();
    ASSERT_GT(FontList().count(), 0) << "no copy without an event loop";
    ASSERT_GT(FontList().promised(), 0) << "the copy came whole: the test shows nothing";
    qsizetype most = 0;
    while (!FontList().isEmpty() && shown.isEmpty()) {
        marquee_.tick();
        most = std::max(most, FontList().count());
    }
    EXPECT_EQ(most, static_cast<qsizetype>(GlyphKeysOf(text, false).size()));
    ASSERT_EQ(shown.count(), 1);
    EXPECT_EQ(shown.front().front().toString(), text);
    EXPECT_TRUE(FontList().isEmpty()) << "said shown before its last glyph left";
}

} // namespace
} // namespace glimm
