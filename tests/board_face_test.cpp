// The face a host chooses for the board: its family and weight draw the glyphs, its size
// does not, and boards share a run and a cache only with boards of their face.
#include <glimm/ui_font.h>

#include "glyphs/board_face.h"
#include "marquee_probe.h"
#include "named_cases.h"

#include <QApplication>
#include <memory>

namespace glimm {
namespace {

using namespace glimm::testing;

const QString Serif = QStringLiteral("DejaVu Serif");

QFont fontOf(const QString& family, std::optional<QFont::Weight> weight = {},
             std::optional<int> points = {})
{
    QFont font;
    if (!family.isEmpty()) {
        font.setFamily(family);
    }
    if (weight) {
        font.setWeight(*weight);
    }
    if (points) {
        font.setPointSize(*points);
    }
    return font;
}

struct Chosen {
    const char* name;
    QFont font;
    BoardFace face;
};

class FaceChosenIn : public ::testing::TestWithParam<Chosen> {};

TEST_P(FaceChosenIn, AFont)
{
    EXPECT_EQ(BoardFace::chosenIn(GetParam().font), GetParam().face);
}

INSTANTIATE_TEST_SUITE_P(
    Fonts, FaceChosenIn,
    ::testing::Values(
        Chosen{"NothingSet", QFont(), {}}, Chosen{"AFamily", fontOf(Serif), {Serif, QFont::Bold}},
        Chosen{"AFamilyAndWeight", fontOf(Serif, QFont::Normal), {Serif, QFont::Normal}},
        Chosen{"AWeightAlone", fontOf({}, QFont::Light), {{}, QFont::Light}},
        Chosen{"ASizeAlone", fontOf({}, {}, 40), {}}, Chosen{"TheBoardsOwnFamily", UiFont(), {}}),
    testing::caseName);

class ChosenFace : public EmptyRun {
protected:
    // A board of its own run, showing `text` after a few steps.
    static std::unique_ptr<MarqueeProbe> board(const QString& text, bool shared = false)
    {
        auto marquee = std::make_unique<MarqueeProbe>();
        marquee->muteTimer();
        marquee->setSharedRun(shared);
        marquee->resize(640, 64);
        marquee->setText(text);
        return marquee;
    }
    static QImage shownAfterSteps(MarqueeProbe& marquee, int steps = 9)
    {
        marquee.Restart();
        receiveEveryGlyph();
        marquee.tick(steps);
        return marquee.frame();
    }
};

TEST_F(ChosenFace, TheApplicationsFontLeavesTheBoardsOwn)
{
    // A program styles its own text with the application's font; the board keeps its face.
    const QFont before = QApplication::font();
    const auto restore = qScopeGuard([&before] { QApplication::setFont(before); });
    QApplication::setFont(fontOf(Serif, QFont::Normal, 30));
    const auto board = ChosenFace::board(QStringLiteral("Hag"));
    EXPECT_TRUE(BoardFace::chosenIn(board->font()).isBoards());
}

TEST_F(ChosenFace, DrawsTheGlyphsInItsFamilyAndWeightWhateverItsSize)
{
    const QString text = QStringLiteral("Hag 17");
    const auto own = board(text);
    const auto serif = board(text);
    serif->setFont(fontOf(Serif, {}, 8));
    const auto largerSerif = board(text);
    largerSerif->setFont(fontOf(Serif, {}, 72));
    const auto lighterSerif = board(text);
    lighterSerif->setFont(fontOf(Serif, QFont::Normal));
    const auto namedOwn = board(text);
    namedOwn->setFont(UiFont());

    const QImage ownFrame = shownAfterSteps(*own);
    const QImage serifFrame = shownAfterSteps(*serif);
    EXPECT_NE(serifFrame, ownFrame);
    EXPECT_EQ(shownAfterSteps(*largerSerif), serifFrame);
    EXPECT_NE(shownAfterSteps(*lighterSerif), serifFrame);
    EXPECT_EQ(shownAfterSteps(*namedOwn), ownFrame);
}

TEST_F(ChosenFace, AParentsFontChoosesItToo)
{
    const QString text = QStringLiteral("Hag");
    const auto serif = board(text);
    serif->setFont(fontOf(Serif));
    QWidget form;
    form.setFont(fontOf(Serif));
    const auto child = board(text);
    child->setParent(&form);
    EXPECT_EQ(shownAfterSteps(*child), shownAfterSteps(*serif));
}

TEST_F(ChosenFace, ANewFaceShowsTheTextAtOnce)
{
    for (const bool shared : {false, true}) {
        SCOPED_TRACE(shared ? "shared run" : "own run");
        const auto marquee = board(QStringLiteral("Hag"), shared);
        marquee->Restart();
        receiveEveryGlyph();
        const QImage ownFrame = marquee->frame();
        marquee->setFont(fontOf(Serif));
        receiveEveryGlyph();
        marquee->Paint();
        const QImage serifFrame = marquee->frame();
        EXPECT_NE(serifFrame, ownFrame);
        // Lit from the same step on as a board that started in the face.
        const auto started = board(QStringLiteral("Hag"));
        started->setFont(fontOf(Serif));
        EXPECT_EQ(shownAfterSteps(*started, 0), serifFrame);
        marquee->setFont(QFont());
        FontList().clear();
    }
}

TEST_F(ChosenFace, BoardsShareARunOnlyWithBoardsOfTheirFace)
{
    const auto own = board(QStringLiteral("Hag"), true);
    own->Restart();
    receiveEveryGlyph();
    // Its text never shown: the copies on the run it leaves are other boards'.
    const auto serif = board(QStringLiteral("Hag"), true);
    serif->setFont(fontOf(Serif));
    const auto otherSerif = board(QStringLiteral("Hag"), true);
    otherSerif->setFont(fontOf(Serif));
    receiveEveryGlyph();

    const QImage ground = board({})->frame();
    serif->Paint();
    EXPECT_EQ(serif->frame(), ground) << "a copy in the board's own face";

    otherSerif->Restart();
    receiveEveryGlyph();
    otherSerif->Paint();
    serif->Paint();
    EXPECT_NE(serif->frame(), ground);
    EXPECT_EQ(serif->frame(), otherSerif->frame());
}

TEST_F(ChosenFace, ItsGlyphsGoWithItsLastBoard)
{
    const qint64 before = TGlimmage::GlyphCacheBytes();
    {
        const auto serif = board(QStringLiteral("Glyphs of a face no other board draws in"));
        serif->setFont(fontOf(Serif, QFont::Light));
        shownAfterSteps(*serif);
        EXPECT_GT(TGlimmage::GlyphCacheBytes(), before);
    }
    EXPECT_EQ(TGlimmage::GlyphCacheBytes(), before);
}

TEST_F(ChosenFace, KeepsItsGlyphsWithinTheBudget)
{
    // Set before the face has a cache: the cache it gets takes it.
    TGlimmage::setGlyphCacheBudget(0);
    const auto restore =
        qScopeGuard([] { TGlimmage::setGlyphCacheBudget(TGlimmage::DefaultGlyphCacheBudget); });
    const qint64 budget = TGlimmage::GlyphCacheBudget();
    const qint64 ownFaces = TGlimmage::GlyphCacheBytes();
    const auto serif = board({});
    serif->setFont(fontOf(Serif, QFont::ExtraBold));
    qint64 most = 0;
    char16_t han = 0x4E00;
    for (int text = 0; text < 12; ++text) {
        QString letters;
        for (int letter = 0; letter < 300; ++letter) {
            letters += QChar(han++);
        }
        serif->setText(letters);
        ASSERT_GT(serif->CycleSteps(), 0);
        most = std::max(most, TGlimmage::GlyphCacheBytes() - ownFaces);
    }
    // Over it by one text's glyphs at the most.
    EXPECT_LE(most, budget + budget / 4) << "budget " << budget;
    EXPECT_GT(most, budget / 2) << "enough texts to fill it";
}

} // namespace
} // namespace glimm
