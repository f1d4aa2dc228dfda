// Signs in the world's scripts, read as their readers write them: each compared, shape by
// shape, with Qt's own drawing of the whole text in the same face, sampled into the same
// cells.
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_renderer.h"
#include "glyphs/script_faces.h"
#include "marquee_probe.h"
#include "named_cases.h"

#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QRawFont>
#include <QSignalSpy>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

namespace glimm {
namespace {

using namespace glimm::testing;

// Three pixels a cell, and room for a long sentence.
constexpr int BoardHeight = 96;
constexpr int Pitch = BoardHeight / FontRows;
constexpr int BoardWidth = 3600;
constexpr int BoardColumns = BoardWidth / Pitch;

// Lit cells, column by column.
using Cells = std::vector<std::vector<bool>>;

Cells cellsOfFrame(const QImage& frame)
{
    Cells cells(static_cast<std::size_t>(frame.width() / Pitch), std::vector<bool>(FontRows));
    for (std::size_t column = 0; column < cells.size(); ++column) {
        for (int row = 0; row < FontRows; ++row) {
            cells[column][static_cast<std::size_t>(row)] =
                frame.pixel(static_cast<int>(column) * Pitch + Pitch / 2, row * Pitch + Pitch / 2) ==
                White;
        }
    }
    return cells;
}

// An image of white on grey sampled as the board samples a glyph: a cell is lit when its
// pixels' average is bright.
Cells sampledCells(const QImage& image)
{
    Cells cells(static_cast<std::size_t>(BoardColumns), std::vector<bool>(FontRows));
    for (int column = 0; column < BoardColumns; ++column) {
        for (int row = 0; row < FontRows; ++row) {
            int sum = 0;
            for (int y = 0; y < Pitch; ++y) {
                for (int x = 0; x < Pitch; ++x) {
                    sum += qGreen(image.pixel(column * Pitch + x, row * Pitch + y));
                }
            }
            cells[static_cast<std::size_t>(column)][static_cast<std::size_t>(row)] =
                sum > 150 * Pitch * Pitch;
        }
    }
    return cells;
}

// Qt's drawing of the whole line, white on grey in the board's face (and the face it takes
// for the line's script), sampled as the board samples a glyph: a cell is lit when its
// pixels' average is bright.
Cells oracleCells(const QString& text, bool rightToLeft)
{
    QImage image(BoardWidth, BoardHeight, QImage::Format_RGB32);
    image.fill(Grey);
    const QFont font = WithFaceForScriptOf(GlyphRenderer::fontForCellHeight(BoardHeight), text);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    line.setPosition(QPointF(0, 0));
    layout.endLayout();
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor::fromRgb(White));
        layout.draw(&painter, QPointF(FontCols * Pitch, QFontMetrics(font).ascent() - line.ascent()));
    }
    return sampledCells(image);
}

// The glyphs `family` maps the characters of `text` to, unshaped, drawn one after another
// at their advances in the board font's size and weight: a drawing of a script whose
// marks sit on their letters by the face's own metrics, owing nothing to any shaping.
Cells unshapedCells(const QString& text, const QString& family)
{
    QFont font(family);
    const QFont board = GlyphRenderer::fontForCellHeight(BoardHeight);
    font.setPixelSize(board.pixelSize());
    font.setWeight(board.weight());
    const QRawFont face = QRawFont::fromFont(font);
    const QList<quint32> indexes = face.glyphIndexesForString(text);
    const QList<QPointF> advances = face.advancesForGlyphIndexes(indexes);
    QList<QPointF> positions;
    qreal x = FontCols * Pitch;
    for (const QPointF& advance : advances) {
        positions.push_back(QPointF(x, QFontMetrics(board).ascent()));
        x += advance.x();
    }
    QGlyphRun run;
    run.setRawFont(face);
    run.setGlyphIndexes(indexes);
    run.setPositions(positions);
    QImage image(BoardWidth, BoardHeight, QImage::Format_RGB32);
    image.fill(Grey);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QColor::fromRgb(White));
        painter.drawGlyphRun(QPointF(0, 0), run);
    }
    return sampledCells(image);
}

// A shape: a piece of lit cells that touch, side or corner, and where it starts.
struct Shape {
    int left;
    int size;
    int right = left;
};

// The shapes of `cells`, left to right.
std::vector<Shape> shapesOf(const Cells& cells)
{
    const int columns = static_cast<int>(cells.size());
    std::vector<std::vector<bool>> seen(cells.size(), std::vector<bool>(FontRows));
    std::vector<Shape> shapes;
    for (int column = 0; column < columns; ++column) {
        for (int row = 0; row < FontRows; ++row) {
            const auto c = static_cast<std::size_t>(column);
            const auto r = static_cast<std::size_t>(row);
            if (!cells[c][r] || seen[c][r]) {
                continue;
            }
            Shape shape{column, 0, column};
            std::queue<std::pair<int, int>> next;
            next.push({column, row});
            seen[c][r] = true;
            while (!next.empty()) {
                const auto [x, y] = next.front();
                next.pop();
                ++shape.size;
                shape.right = std::max(shape.right, x);
                for (int dx = -1; dx <= 1; ++dx) {
                    for (int dy = -1; dy <= 1; ++dy) {
                        const int nx = x + dx;
                        const int ny = y + dy;
                        if (nx < 0 || nx >= columns || ny < 0 || ny >= FontRows) {
                            continue;
                        }
                        const auto ux = static_cast<std::size_t>(nx);
                        const auto uy = static_cast<std::size_t>(ny);
                        if (cells[ux][uy] && !seen[ux][uy]) {
                            seen[ux][uy] = true;
                            next.push({nx, ny});
                        }
                    }
                }
            }
            shapes.push_back(shape);
        }
    }
    std::stable_sort(shapes.begin(), shapes.end(),
                     [](const Shape& a, const Shape& b) { return a.left < b.left; });
    return shapes;
}

int litCount(const std::vector<Shape>& shapes)
{
    int count = 0;
    for (const Shape& shape : shapes) {
        count += shape.size;
    }
    return count;
}

// How many shapes of `a` and `b` pair up in order, each pair of much the same size: the
// longest common subsequence, sizes matching within a tenth or a few cells.
int commonShapesInOrder(const std::vector<Shape>& a, const std::vector<Shape>& b)
{
    const auto alike = [](int x, int y) { return std::abs(x - y) <= std::max(4, std::max(x, y) / 10); };
    std::vector<std::vector<int>> longest(a.size() + 1, std::vector<int>(b.size() + 1));
    for (std::size_t i = 1; i <= a.size(); ++i) {
        for (std::size_t j = 1; j <= b.size(); ++j) {
            longest[i][j] = alike(a[i - 1].size, b[j - 1].size)
                                ? longest[i - 1][j - 1] + 1
                                : std::max(longest[i - 1][j], longest[i][j - 1]);
        }
    }
    return longest[a.size()][b.size()];
}

struct ScriptCase : NamedCase {
    const char16_t* text;
    // The paragraph's direction.
    bool rightToLeft;
};

const ScriptCase scriptCases[] = {
    {{"Arabic"}, u"مرحبا بالعالم", true},
    {{"Persian"}, u"سلام دنیا", true},
    {{"Devanagari"}, u"नमस्ते दुनिया", false},
    {{"DevanagariConjunctsWithRa"}, u"प्रकाश मित्र श्री", false},
    {{"Bengali"}, u"নমস্কার পৃথিবী", false},
    {{"Tamil"}, u"வணக்கம் உலகம்", false},
    {{"Thai"}, u"น้ำใจ สวัสดี", false},
    {{"Hebrew"}, u"שלום עולם", true},
    {{"RightToLeftWithANumber"}, u"מחיר 120 שקל", true},
    {{"VietnameseWithCombiningMarks"}, u"Tie\u0302\u0301ng Vie\u0323\u0302t", false},
    {{"LatinWithCombiningMarks"}, u"Cafe\u0301 nai\u0308ve", false},
};

class Scripts : public EmptyRun, public ::testing::WithParamInterface<ScriptCase> {};

TEST_P(Scripts, ReadAsQtDrawsTheWholeText)
{
    const ScriptCase& c = GetParam();
    const QString text = QString::fromUtf16(c.text);
    MarqueeProbe marquee;
    marquee.muteTimer();
    marquee.resize(BoardWidth, BoardHeight);
    marquee.show();
    marquee.setText(text);
    marquee.Execute();
    receiveEveryGlyph();
    marquee.Paint();

    const std::vector<Shape> ours = shapesOf(cellsOfFrame(marquee.frame()));
    // Composed: the board draws a text and its canonical equivalents alike, where Qt places
    // a mark typed apart by the face's own rules.
    const std::vector<Shape> qts =
        shapesOf(oracleCells(text.normalized(QString::NormalizationForm_C), c.rightToLeft));
    const auto described = [&] {
        std::string out = "ours:";
        for (const Shape& shape : ours) {
            out += ' ' + std::to_string(shape.size);
        }
        out += "\nQt's:";
        for (const Shape& shape : qts) {
            out += ' ' + std::to_string(shape.size);
        }
        return out;
    };
    // The same ink: drawn a letter at a time, a joined word had a third more, in twice as
    // many pieces or more.
    EXPECT_NEAR(litCount(ours), litCount(qts), 0.06 * litCount(qts)) << described();
    // The same pieces: the board spaces letters that do not join by their ink, so two of
    // them may touch where Qt leaves a gap, or the other way round.
    EXPECT_LE(std::abs(static_cast<int>(ours.size()) - static_cast<int>(qts.size())),
              std::max(2, static_cast<int>(qts.size()) / 5))
        << described();
    // In the same order: most of Qt's shapes come in turn, each of much the same size.
    EXPECT_GE(commonShapesInOrder(ours, qts), 0.6 * static_cast<double>(qts.size())) << described();
}

INSTANTIATE_TEST_SUITE_P(EachAsWritten, Scripts, ::testing::ValuesIn(scriptCases), caseName);

struct ConjunctCase : NamedCase {
    const char16_t* text;
};

// Conjuncts with RA, in the face the board takes for their script.
class ScriptFaces : public ::testing::TestWithParam<ConjunctCase> {};

TEST_P(ScriptFaces, FormConjunctsWithRaHidingTheirVirama)
{
    const QString text = QString::fromUtf16(GetParam().text);
    const QFont boardFont = GlyphRenderer::fontForCellHeight(BoardHeight);
    const auto shaped = [&text](const QFont& font) {
        QTextLayout layout(text, font);
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        return layout.glyphRuns();
    };
    const auto showsVirama = [](const QList<QGlyphRun>& runs) {
        for (const QGlyphRun& run : runs) {
            const QList<quint32> virama = run.rawFont().glyphIndexesForString(u"\u094D"_qs);
            if (!virama.isEmpty() && run.glyphIndexes().contains(virama.front())) {
                return true;
            }
        }
        return false;
    };
    // The desktop's faces draw it broken when left to fontconfig, or this shows nothing.
    ASSERT_TRUE(showsVirama(shaped(boardFont)))
        << "fontconfig finds a face that forms the conjunct: is GNU FreeFont installed?";
    const QList<QGlyphRun> runs = shaped(WithFaceForScriptOf(boardFont, text));
    EXPECT_FALSE(showsVirama(runs));
    ASSERT_FALSE(runs.isEmpty());
    EXPECT_EQ(runs.front().rawFont().familyName(), u"Noto Sans Devanagari"_qs);
}

INSTANTIATE_TEST_SUITE_P(
    Devanagari, ScriptFaces,
    ::testing::Values(ConjunctCase{{"Pra"}, u"प्र"}, ConjunctCase{{"Kra"}, u"क्र"},
                      ConjunctCase{{"Shri"}, u"श्री"}, ConjunctCase{{"Tra"}, u"त्र"},
                      ConjunctCase{{"Dra"}, u"द्र"}, ConjunctCase{{"Ttra"}, u"ट्र"},
                      ConjunctCase{{"Gra"}, u"ग्र"}, ConjunctCase{{"Prakash"}, u"प्रकाश"},
                      ConjunctCase{{"Mitra"}, u"मित्र"}),
    caseName);

struct ClusterCase : NamedCase {
    const char16_t* text;
    int glyphs;
};

class Clusters : public ::testing::TestWithParam<ClusterCase> {};

TEST_P(Clusters, MakeOneGlyphEach)
{
    const ClusterCase& c = GetParam();
    EXPECT_EQ(GlyphKeysOf(QString::fromUtf16(c.text), false).size(), std::size_t(c.glyphs));
}

INSTANTIATE_TEST_SUITE_P(
    AsAReaderSeesThem, Clusters,
    ::testing::Values(ClusterCase{{"LetterAndMark"}, u"e\u0301", 1},
                      ClusterCase{{"SurrogatePair"}, u"\U0001F389", 1},
                      ClusterCase{{"SkinTone"}, u"\U0001F44D\U0001F3FD", 1},
                      ClusterCase{{"Flag"}, u"\U0001F1E9\U0001F1EA", 1},
                      ClusterCase{{"ZwjFamily"}, u"\U0001F468\u200D\U0001F469\u200D\U0001F467", 1},
                      ClusterCase{{"Keycap"}, u"#\uFE0F\u20E3", 1},
                      ClusterCase{{"VariationSelector"}, u"\u2764\uFE0F", 1},
                      ClusterCase{{"HangulJamoSyllable"}, u"\u1112\u1161\u11AB", 1},
                      ClusterCase{{"LetterWithMarksThatDoNotCompose"}, u"q\u0303\u0301", 1},
                      ClusterCase{{"DevanagariConjunct"}, u"\u0915\u094D\u0937", 1},
                      ClusterCase{{"ThaiWithMarks"}, u"\u0E19\u0E49\u0E33", 1},
                      // A finder that tailors Indic text once split the pair after it.
                      ClusterCase{{"SurrogatePairAfterAnIndicLetter"}, u"\u0928 \U0001F389", 3},
                      ClusterCase{{"TwoFlags"}, u"\U0001F1E9\U0001F1EA\U0001F1EB\U0001F1F7", 2},
                      // As a sign always drew them: each control its own glyph.
                      ClusterCase{{"LineBreaksAndTabs"}, u"a\r\nb\tc", 6}),
    caseName);

// A cluster the rules let run on without end is cut, whole code points a piece, so that a
// hostile text cannot ask for one glyph as wide as it likes.
struct LongClusterCase : NamedCase {
    QString text;
};

class LongClusters : public ::testing::TestWithParam<LongClusterCase> {};

TEST_P(LongClusters, AreCutIntoPiecesOfWholeCodePoints)
{
    const QString& text = GetParam().text;
    const std::vector<GlyphKey> keys = GlyphKeysOf(text, false);
    ASSERT_GT(keys.size(), 1u);
    QString joined;
    for (const GlyphKey& key : keys) {
        ASSERT_FALSE(key.isCodeUnit());
        const QStringView cluster = key.cluster->cluster();
        EXPECT_LE(cluster.size(), 32);
        EXPECT_FALSE(cluster.front().isLowSurrogate());
        EXPECT_FALSE(cluster.back().isHighSurrogate());
        joined += cluster;
    }
    // Each piece is composed, as every cluster is.
    EXPECT_EQ(joined, text.normalized(QString::NormalizationForm_C));
}

INSTANTIATE_TEST_SUITE_P(
    FromTheNetwork, LongClusters,
    ::testing::Values(
        LongClusterCase{{"PictographsJoinedByZwj"}, QString::fromUtf16(u"\U0001F44D\u200D").repeated(400)},
        LongClusterCase{{"MarksOnOneLetter"}, QStringLiteral("a") + QString(300, QChar(0x0301))},
        // An odd length, so that a cut at a fixed count would fall inside a pair.
        LongClusterCase{{"PictographsAfterALetterAndAMark"},
                        QString::fromUtf16(u"e\u0301") + QString::fromUtf16(u"\u200D\U0001F44D").repeated(40)}),
    caseName);

// Shows `text` on `marquee`, 624 × 96: its first copy appended, every glyph in, drawn.
void showFirstCopy(MarqueeProbe& marquee, const QString& text,
                   TGlimmage::TDirection direction = TGlimmage::TDirection::Auto)
{
    marquee.muteTimer();
    marquee.resize(624, BoardHeight);
    marquee.show();
    marquee.setDirection(direction);
    marquee.setText(text);
    marquee.Execute();
    receiveEveryGlyph();
    marquee.Paint();
}

// The frame a board 624 × 96 shows of `text` just after Execute, on a run of its own.
QImage firstFrame(const QString& text)
{
    FontList().clear();
    MarqueeProbe marquee;
    showFirstCopy(marquee, text);
    QImage frame = marquee.frame();
    FontList().clear();
    return frame;
}

struct EquivalentCase : NamedCase {
    const char16_t* composed;
    const char16_t* decomposed;
};

class CanonicallyEquivalent : public EmptyRun, public ::testing::WithParamInterface<EquivalentCase> {};

TEST_P(CanonicallyEquivalent, TextsDrawAlike)
{
    const EquivalentCase& c = GetParam();
    EXPECT_EQ(firstFrame(QString::fromUtf16(c.composed)), firstFrame(QString::fromUtf16(c.decomposed)));
}

INSTANTIATE_TEST_SUITE_P(
    NfcAndNfd, CanonicallyEquivalent,
    ::testing::Values(EquivalentCase{{"French"}, u"Caf\u00E9 na\u00EFve", u"Cafe\u0301 nai\u0308ve"},
                      EquivalentCase{{"Vietnamese"}, u"Ti\u1EBFng Vi\u1EC7t",
                                     u"Tie\u0302\u0301ng Vie\u0323\u0302t"},
                      EquivalentCase{{"Swedish"}, u"\u00C5ngstr\u00F6m", u"A\u030Angstro\u0308m"},
                      EquivalentCase{{"KoreanJamo"}, u"\uD55C\uAE00", u"\u1112\u1161\u11AB\u1100\u1173\u11AF"}),
    caseName);

// Characters that draw nothing (soft hyphen, zero-width space, joiners between letters that
// do not join, word joiner, byte order mark, bidi marks and overrides) take no cell: the
// text draws as the text without them, in the order they give it.
struct InvisibleCase : NamedCase {
    const char16_t* with;
    const char16_t* drawnAs;
};

class Invisible : public EmptyRun, public ::testing::WithParamInterface<InvisibleCase> {};

TEST_P(Invisible, CharactersTakeNoCell)
{
    const InvisibleCase& c = GetParam();
    const QString with = QString::fromUtf16(c.with);
    const QString drawnAs = QString::fromUtf16(c.drawnAs);
    EXPECT_EQ(firstFrame(with), firstFrame(drawnAs));
    const auto periodOf = [](const QString& text) {
        FontList().clear();
        MarqueeProbe marquee;
        showFirstCopy(marquee, text);
        const qint64 steps = marquee.CycleSteps();
        FontList().clear();
        return steps;
    };
    EXPECT_EQ(periodOf(with), periodOf(drawnAs));
}

INSTANTIATE_TEST_SUITE_P(
    DefaultIgnorable, Invisible,
    ::testing::Values(
        InvisibleCase{{"SoftHyphen"}, u"Silben\u00ADtrennung", u"Silbentrennung"},
        // A text of nothing but them is an empty board, that runs without a copy to show.
        InvisibleCase{{"Alone"}, u"\u200B\u00AD\u2060", u""},
        InvisibleCase{{"AloneRightToLeft"}, u"\u200F\u202E", u""},
        InvisibleCase{{"ZeroWidthSpace"}, u"Arbeits\u200Bplatz", u"Arbeitsplatz"},
        InvisibleCase{{"WordJoiner"}, u"zwei\u2060teilig", u"zweiteilig"},
        InvisibleCase{{"LeftToRightMark"}, u"A\u200EB", u"AB"},
        InvisibleCase{{"RightToLeftMark"}, u"A\u200FB", u"AB"},
        InvisibleCase{{"ByteOrderMark"}, u"file\uFEFFname", u"filename"},
        InvisibleCase{{"NonJoinerBetweenLatinLetters"}, u"a\u200Cb", u"ab"},
        InvisibleCase{{"NonJoinerAfterAMarkedLatinLetter"}, u"e\u0301\u200Cb", u"\u00E9b"},
        // The override reverses what follows it, and is not drawn itself.
        InvisibleCase{{"RightToLeftOverride"}, u"A\u202EBC", u"ACB"},
        InvisibleCase{{"RightToLeftMarkInArabic"}, u"\u0633\u0644\u0627\u0645\u200F \u0628\u0643",
                      u"\u0633\u0644\u0627\u0645 \u0628\u0643"}),
    caseName);

// A mark that hangs left of its letter's origin (the holam of a vav or a lamed) is drawn
// whole: the board shows the pieces Qt draws, with as much ink.
struct WholeClusterCase : NamedCase {
    const char16_t* text;
    bool rightToLeft;
};

class LeftHangingMarks : public EmptyRun, public ::testing::WithParamInterface<WholeClusterCase> {};

TEST_P(LeftHangingMarks, AreDrawnWhole)
{
    const QString text = QString::fromUtf16(GetParam().text);
    const std::vector<Shape> ours = shapesOf(cellsOfFrame(firstFrame(text)));
    const std::vector<Shape> qts = shapesOf(oracleCells(text, GetParam().rightToLeft));
    EXPECT_EQ(ours.size(), qts.size());
    // Nothing cut: a dot of three cells is a vowel.
    EXPECT_GE(litCount(ours), litCount(qts) - 1);
    EXPECT_LE(litCount(ours), litCount(qts) + litCount(qts) / 10);
}

INSTANTIATE_TEST_SUITE_P(Marks, LeftHangingMarks,
                         ::testing::Values(WholeClusterCase{{"HolamOnVav"}, u"\u05D5\u05B9", true},
                                           WholeClusterCase{
                                               {"HolamOnLamed"}, u"\u05DC\u05B9", true}),
                         caseName);

// Thaana, which Qt's layout does not shape with the face made for it (it draws boxes), is
// drawn from that face: every letter and mark, as much ink as the face's own glyphs.
class UnshapedByQt : public EmptyRun {};

TEST_F(UnshapedByQt, ThaanaIsDrawnFromItsFace)
{
    const QString family = QStringLiteral("Noto Sans Thaana");
    ASSERT_TRUE(QFontDatabase::hasFamily(family)) << "fonts-noto-core has it";
    const QString text =
        QStringLiteral("\u078B\u07A8\u0788\u07AC\u0780\u07A8\u0784\u07A6\u0790\u07B0");
    const std::vector<Shape> ours = shapesOf(cellsOfFrame(firstFrame(text)));
    const std::vector<Shape> unshaped = shapesOf(unshapedCells(text, family));
    EXPECT_NE(firstFrame(text), firstFrame(QString(5, QChar(0xFFFD))));
    // Five letters and five marks, each a piece of its own (unshaped, marks run into the
    // letters beside them).
    EXPECT_EQ(ours.size(), 10u);
    EXPECT_NEAR(litCount(ours), litCount(unshaped), 0.1 * litCount(unshaped));
}

// An enclosing mark is drawn around its base, both from one face (the board's lacks the
// marks; Qt's fallback took them from a face of other metrics, or from the URW fonts' Type 1
// faces, which the board once took for no face): wider and with more ink than the base
// alone, on both sides of it, and no replacement character.
struct EnclosedCase : NamedCase {
    const char16_t* text;
    const char16_t* base;
};

class EnclosingMarks : public EmptyRun, public ::testing::WithParamInterface<EnclosedCase> {};

TEST_P(EnclosingMarks, SurroundTheirBase)
{
    const QImage enclosed = firstFrame(QString::fromUtf16(GetParam().text));
    EXPECT_NE(enclosed, firstFrame(QStringLiteral("\uFFFD")));
    const std::vector<Shape> withMark = shapesOf(cellsOfFrame(enclosed));
    const std::vector<Shape> alone =
        shapesOf(cellsOfFrame(firstFrame(QString::fromUtf16(GetParam().base))));
    ASSERT_FALSE(withMark.empty() || alone.empty());
    const auto width = [](const std::vector<Shape>& shapes) {
        int left = shapes.front().left;
        int right = shapes.front().right;
        for (const Shape& shape : shapes) {
            left = std::min(left, shape.left);
            right = std::max(right, shape.right);
        }
        return right - left + 1;
    };
    // A mark at least a cell clear of the base on each side, and a stroke all round it.
    EXPECT_GE(width(withMark), width(alone) + 4);
    EXPECT_GE(litCount(withMark), litCount(alone) + 4 * FontRows / 2);
}

INSTANTIATE_TEST_SUITE_P(Marks, EnclosingMarks,
                         ::testing::Values(EnclosedCase{{"LetterInACircle"}, u"A\u20DD", u"A"},
                                           EnclosedCase{{"LetterInASquare"}, u"B\u20DE", u"B"},
                                           EnclosedCase{{"DigitInASquare"}, u"1\u20DE", u"1"}),
                         caseName);

// A mark under a letter that reaches the bottom row (jim, mim, ain, khah) falls below the
// rows: the cluster is moved up into them, and the mark shows. Clusters that fit stay as
// they were (the recorded frames and the comparisons with Qt's drawing above hold them).
struct MarkBelowCase : NamedCase {
    const char16_t* withMark;
    const char16_t* without;
};

class MarksBelow : public EmptyRun, public ::testing::WithParamInterface<MarkBelowCase> {};

TEST_P(MarksBelow, AreKeptUnderDeepLetters)
{
    EXPECT_NE(firstFrame(QString::fromUtf16(GetParam().withMark)),
              firstFrame(QString::fromUtf16(GetParam().without)));
}

INSTANTIATE_TEST_SUITE_P(
    Arabic, MarksBelow,
    ::testing::Values(MarkBelowCase{{"KasraUnderJim"}, u"\u062C\u0650", u"\u062C"},
                      MarkBelowCase{{"KasratanUnderJim"}, u"\u062C\u064D", u"\u062C"},
                      MarkBelowCase{{"KasraUnderMim"}, u"\u0645\u0650", u"\u0645"},
                      MarkBelowCase{{"KasratanUnderMim"}, u"\u0645\u064D", u"\u0645"},
                      MarkBelowCase{{"KasraUnderAin"}, u"\u0639\u0650", u"\u0639"},
                      MarkBelowCase{{"KasratanUnderAin"}, u"\u0639\u064D", u"\u0639"},
                      MarkBelowCase{{"KasraUnderKhah"}, u"\u062E\u0650", u"\u062E"},
                      // The last kasra of the basmala's first word.
                      MarkBelowCase{{"Bismi"}, u"\u0628\u0650\u0633\u0652\u0645\u0650",
                                    u"\u0628\u0650\u0633\u0652\u0645"}),
    caseName);

// RA, virama and a zero-width joiner make the eyelash RA, alone or before a consonant.
TEST_F(MarksBelow, TheEyelashRaIsDrawn)
{
    EXPECT_NE(firstFrame(QString::fromUtf16(u"\u0906\u0930\u094D\u200D\u092F\u0928")),
              firstFrame(QString::fromUtf16(u"\u0906\u092F\u0928")));
    EXPECT_NE(firstFrame(QString::fromUtf16(u"\u0930\u094D\u200D")), firstFrame(QString()));
}

// A Tibetan stack taller than the rows is drawn whole, scaled to them: not cut flat at the
// bottom row, nor lit in the top row by what lies above it.
TEST_F(MarksBelow, ATibetanStackTallerThanTheRowsIsScaledToThem)
{
    GlyphRenderer renderer(64);
    for (const GlyphKey& key : GlyphKeysOf(QString::fromUtf16(u"\u0F67\u0FB2\u0F71\u0F74\u0F83"), false)) {
        const Glyph glyph = renderer.glyph(key);
        const TFontData& cells = glyph.piece(0);
        int top = FontRows;
        int bottom = -1;
        for (int column = 0; column < FontCols; ++column) {
            for (int row = 0; row < FontRows; ++row) {
                if (cells.isLit(column, row)) {
                    top = std::min(top, row);
                    bottom = std::max(bottom, row);
                }
            }
        }
        // Scaled from its top to the raster's height, with the board's smoothing at its ends.
        EXPECT_LE(top, 1);
        EXPECT_GE(bottom, FontRows - 2);
        int litInLastRow = 0;
        for (int column = 0; column < FontCols; ++column) {
            litInLastRow += cells.isLit(column, FontRows - 1) ? 1 : 0;
        }
        EXPECT_LE(litInLastRow, 8) << "cut flat at the bottom row";
    }
}

// The lit columns of a frame: the first and the last, in cells.
std::pair<int, int> litColumns(const QImage& frame)
{
    const Cells cells = cellsOfFrame(frame);
    int first = -1;
    int last = -1;
    for (std::size_t column = 0; column < cells.size(); ++column) {
        if (std::find(cells[column].begin(), cells[column].end(), true) != cells[column].end()) {
            last = static_cast<int>(column);
            first = first < 0 ? last : first;
        }
    }
    return {first, last};
}

struct DirectionCase : NamedCase {
    const char16_t* text;
    TGlimmage::TDirection direction;
    bool movesRight;
};

class Directions : public EmptyRun, public ::testing::WithParamInterface<DirectionCase> {};

TEST_P(Directions, StartOneGlyphInFromTheEdgeTheyMoveAwayFrom)
{
    const DirectionCase& c = GetParam();
    MarqueeProbe marquee;
    showFirstCopy(marquee, QString::fromUtf16(c.text), c.direction);
    const auto [first, last] = litColumns(marquee.frame());
    const int columns = 624 / Pitch;
    marquee.tick(3);
    const auto [firstAfter, lastAfter] = litColumns(marquee.frame());
    if (c.movesRight) {
        // The first copy's leading glyph ends FontCols columns in from the right edge.
        EXPECT_LE(last, columns - 1 - FontCols);
        EXPECT_GE(last, columns - 1 - FontCols - 3);
        EXPECT_EQ(lastAfter, last + 3 * ScrollStep);
    } else {
        EXPECT_GE(first, FontCols);
        EXPECT_LE(first, FontCols + 3);
        EXPECT_EQ(firstAfter, first - 3 * ScrollStep);
    }
}

INSTANTIATE_TEST_SUITE_P(
    EitherWay, Directions,
    ::testing::Values(
        DirectionCase{{"HebrewOnItsOwn"}, u"שלום עולם", TGlimmage::TDirection::Auto, true},
        DirectionCase{{"ArabicOnItsOwn"}, u"مرحبا", TGlimmage::TDirection::Auto, true},
        DirectionCase{{"LatinOnItsOwn"}, u"Hello", TGlimmage::TDirection::Auto, false},
        DirectionCase{{"HebrewTurnedLeft"}, u"שלום עולם", TGlimmage::TDirection::LeftToRight, false},
        DirectionCase{{"LatinTurnedRight"}, u"Hello", TGlimmage::TDirection::RightToLeft, true},
        // The first strong character decides, not the first character.
        DirectionCase{{"NumberBeforeHebrew"}, u"120 שקל", TGlimmage::TDirection::Auto, true}),
    caseName);

TEST_F(Directions, ARightToLeftSignShowsItsFirstWordFirst)
{
    // Drawn alone, each word is one glyph's worth of the board: the first word read, שלום,
    // stands right of the second on a board that moves right, and comes on first.
    const QImage both = firstFrame(QString::fromUtf16(u"שלום עולם"));
    const QImage firstWord = firstFrame(QString::fromUtf16(u"שלום"));
    const auto [bothFirst, bothLast] = litColumns(both);
    const auto [wordFirst, wordLast] = litColumns(firstWord);
    EXPECT_EQ(bothLast, wordLast);
    EXPECT_LT(bothFirst, wordFirst);
    // The number inside keeps its own order: 1, 2, 0 from left to right.
    const std::vector<Shape> price = shapesOf(cellsOfFrame(firstFrame(QString::fromUtf16(u"מחיר 120"))));
    const std::vector<Shape> digits = shapesOf(cellsOfFrame(firstFrame(u"120"_qs)));
    ASSERT_EQ(digits.size(), 3u);
    ASSERT_GE(price.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(price[i].size, digits[i].size) << "digit " << i;
    }
}

TEST_F(Directions, TwoMarqueesOfOppositeDirectionsMoveTheSharedRunTheirOwnWays)
{
    MarqueeProbe leftward;
    MarqueeProbe rightward;
    for (MarqueeProbe* marquee : {&leftward, &rightward}) {
        marquee->muteTimer();
        marquee->resize(624, BoardHeight);
        marquee->show();
    }
    leftward.setDirection(TGlimmage::TDirection::LeftToRight);
    rightward.setDirection(TGlimmage::TDirection::RightToLeft);
    leftward.setText(u"ab"_qs);
    leftward.Execute();
    receiveEveryGlyph();
    leftward.Paint();
    rightward.Paint();
    const int columns = 624 / Pitch;
    const auto [leftFirst, leftLast] = litColumns(leftward.frame());
    const auto [rightFirst, rightLast] = litColumns(rightward.frame());
    // The same glyphs, each from its own edge: the first glyph leads, one glyph's width in.
    EXPECT_EQ(litCount(shapesOf(cellsOfFrame(leftward.frame()))),
              litCount(shapesOf(cellsOfFrame(rightward.frame()))));
    EXPECT_GE(leftFirst, FontCols);
    EXPECT_EQ(rightLast, columns - 1 - FontCols);
    // A step of either moves the one run: each shows it moving its own way.
    rightward.tick();
    leftward.Paint();
    EXPECT_EQ(litColumns(leftward.frame()).first, leftFirst - ScrollStep);
    EXPECT_EQ(litColumns(rightward.frame()).second, rightLast + ScrollStep);
}

TEST_F(Directions, AChangeIsAnnouncedOnceAndTurnsTheBoardAtOnce)
{
    MarqueeProbe marquee;
    showFirstCopy(marquee, u"ab"_qs);
    QSignalSpy changed(&marquee, &TGlimmage::DirectionChanged);
    EXPECT_GE(litColumns(marquee.frame()).first, FontCols);
    marquee.setDirection(TGlimmage::TDirection::RightToLeft);
    marquee.setDirection(TGlimmage::TDirection::RightToLeft);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.front().front().value<TGlimmage::TDirection>(), TGlimmage::TDirection::RightToLeft);
    EXPECT_EQ(marquee.property("Direction").value<TGlimmage::TDirection>(), TGlimmage::TDirection::RightToLeft);
    EXPECT_EQ(litColumns(marquee.frame()).second, 624 / Pitch - 1 - FontCols);
}

TEST_F(Directions, AClusterWiderThanAGlyphIsNotCut)
{
    // The basmala ligature: one character, several ems wide.
    MarqueeProbe marquee;
    showFirstCopy(marquee, QString(QChar(0xFDFD)));
    ASSERT_EQ(FontList().count(), 1);
    EXPECT_GT(FontList()[0].glyph().pieceCount(), 1);
    const auto [first, last] = litColumns(marquee.frame());
    EXPECT_GT(last - first, 2 * FontCols);
}

struct EmojiCase : NamedCase {
    const char16_t* text;
};

class Emoji : public EmptyRun, public ::testing::WithParamInterface<EmojiCase> {};

TEST_P(Emoji, IsOneLitGlyph)
{
    MarqueeProbe marquee;
    showFirstCopy(marquee, QString::fromUtf16(GetParam().text));
    ASSERT_EQ(FontList().count(), 1);
    // Lit where it is drawn, as brightly as it is: its edge all round, its fill in part, so
    // that a red heart is not dark on grey.
    EXPECT_GT(FontList()[0].data().rightmostLitColumn(), FontCols / 2);
    EXPECT_GT(litCount(shapesOf(cellsOfFrame(marquee.frame()))), FontCols * FontRows / 8);
}

INSTANTIATE_TEST_SUITE_P(
    Sequences, Emoji,
    ::testing::Values(EmojiCase{{"PartyPopper"}, u"\U0001F389"},
                      EmojiCase{{"RedHeart"}, u"\u2764\uFE0F"},
                      EmojiCase{{"ThumbWithSkinTone"}, u"\U0001F44D\U0001F3FD"},
                      EmojiCase{{"Flag"}, u"\U0001F1E9\U0001F1EA"},
                      EmojiCase{{"Family"}, u"\U0001F468\u200D\U0001F469\u200D\U0001F467"}),
    caseName);

struct EmojiPairCase : NamedCase {
    const char16_t* one;
    const char16_t* other;
    // Whether a reader sees the same picture in both.
    bool same;
};

class EmojiPairs : public EmptyRun, public ::testing::WithParamInterface<EmojiPairCase> {};

// Emoji are lit from what a reader sees in them, not from their outline alone: pictures of
// one outline in other colours or with other features inside draw other glyphs.
TEST_P(EmojiPairs, AreToldApartAsAReaderTellsThem)
{
    const EmojiPairCase& c = GetParam();
    const QImage one = firstFrame(QString::fromUtf16(c.one));
    const QImage other = firstFrame(QString::fromUtf16(c.other));
    if (c.same) {
        EXPECT_EQ(one, other);
    } else {
        EXPECT_NE(one, other);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, EmojiPairs,
    ::testing::Values(
        EmojiPairCase{{"FranceAndScotland"}, u"🇫🇷",
                      u"🏴󠁧󠁢󠁳󠁣󠁴󠁿", false},
        EmojiPairCase{{"LightAndMediumLightSkin"}, u"👍🏻", u"👍🏼", false},
        EmojiPairCase{{"MediumLightAndMediumSkin"}, u"👍🏼", u"👍🏽", false},
        EmojiPairCase{{"MediumAndMediumDarkSkin"}, u"👍🏽", u"👍🏾", false},
        EmojiPairCase{{"MediumDarkAndDarkSkin"}, u"👍🏾", u"👍🏿", false},
        // A smiling face and one without a mouth: the same yellow disc but for its features.
        EmojiPairCase{{"SmilingAndMouthless"}, u"☺️", u"😶", false},
        // A keycap shows its digit inside, with or without VS16.
        EmojiPairCase{{"KeycapsOfOtherDigits"}, u"1️⃣", u"2️⃣", false},
        EmojiPairCase{{"KeycapsWithoutVs16"}, u"1⃣", u"2⃣", false},
        EmojiPairCase{{"KeycapWithAndWithoutVs16"}, u"1️⃣", u"1⃣", true}),
    caseName);

// A character no face draws shows as the replacement character, whether it takes one code
// unit or several: never as a box.
struct NoFaceCase : NamedCase {
    QString text;
};

class NoFace : public EmptyRun, public ::testing::WithParamInterface<NoFaceCase> {};

TEST_P(NoFace, ACharacterNoFaceHasIsOneReplacementGlyph)
{
    EXPECT_EQ(firstFrame(GetParam().text), firstFrame(QString(QChar(0xFFFD))));
}

INSTANTIATE_TEST_SUITE_P(
    Replacement, NoFace,
    ::testing::Values(NoFaceCase{{"SupplementaryPrivateUse"}, QString::fromUtf16(u"\U0010FFFD")},
                      NoFaceCase{{"Unassigned"}, QString(QChar(0x0378))},
                      NoFaceCase{{"PrivateUse"}, QString(QChar(0xE000))},
                      NoFaceCase{{"Noncharacter"}, QString(QChar(0xFFFE))},
                      NoFaceCase{{"LoneSurrogate"}, QString(QChar(0xD800))}),
    caseName);

} // namespace
} // namespace glimm
