#include <glimm/board_colours.h>

#include "glyphs/cell_sampler.h"
#include "glyphs/colour_bitmaps.h"
#include "glyphs/font_warning_filter.h"
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_renderer.h"
#include "standard_error.h"

#include <QFontDatabase>
#include <QFontMetrics>
#include <QRawFont>
#include <gtest/gtest.h>
#include <limits>
#include <new>

namespace glimm {
namespace {

// Code units of every kind a text can hold: letters wide and narrow, marks that reach
// left of their origin, blanks, line breaks, lone surrogates, and characters the face
// does not have.
const QString MixedCodeUnits = QString::fromUtf8("WiMl@_|gjQ%\u00c5\u00e7\u00df\u0301\u0327 \t\r\n"
                                                 "\u2014\u20ac\u2603\u4e2d\ufffd\U0001F600");

class GlyphRendering : public ::testing::TestWithParam<int> {};

// The renderer reuses its raster; each glyph must come out as if rendered alone.
TEST_P(GlyphRendering, EachGlyphIsTheSameAsRenderedAlone)
{
    GlyphRenderer shared(GetParam());
    for (const QChar ch : MixedCodeUnits) {
        const QImage inTurn = shared.render(ch.unicode());
        GlyphRenderer alone(GetParam());
        EXPECT_EQ(inTurn, alone.render(ch.unicode())) << "U+" << std::hex << int{ch.unicode()};
    }
}

TEST_P(GlyphRendering, DrawsWhiteOnGreyInASquareOfTheCellHeight)
{
    const int side = GetParam();
    GlyphRenderer renderer(side);
    const QImage& raster = renderer.render(u'H');
    EXPECT_EQ(raster.size(), QSize(side, side));
    EXPECT_EQ(raster.pixel(0, 0), BoardGrey);
    int white = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            white += raster.pixel(x, y) == BoardWhite;
        }
    }
    EXPECT_GT(white, side * side / 50);
}

// Sampling only where the ink may be must give the cells of the whole raster.
TEST_P(GlyphRendering, GlyphCellsAreThoseOfTheWholeRaster)
{
    GlyphRenderer renderer(GetParam());
    GlyphRenderer whole(GetParam());
    for (const QChar ch : MixedCodeUnits) {
        EXPECT_EQ(renderer.glyph(ch.unicode()),
                  SampleCells(whole.render(ch.unicode()), GetParam() / FontRows))
            << "U+" << std::hex << int{ch.unicode()};
    }
}

INSTANTIATE_TEST_SUITE_P(GlyphRenderer, GlyphRendering, ::testing::Values(32, 97, 320));

TEST(GlyphRenderer, FontCellFillsTheHeight)
{
    for (const int height : {32, 100, 320, 959}) {
        const QFont font = GlyphRenderer::fontForCellHeight(height);
        EXPECT_TRUE(font.bold());
        EXPECT_LE(QFontMetrics(font).height(), height);
        EXPECT_GE(QFontMetrics(font).height(), height - 2) << height;
    }
}

// Qt's metrics overflow past a cell of about 20,874 pixels and read as negative; the
// search must neither climb forever nor take a size whose cell is negative.
TEST(GlyphRenderer, FontForAHugeCellHeightIsFoundAndFits)
{
    for (const int height : {4096, 15329, 20874, 40000, std::numeric_limits<int>::max()}) {
        const int cell = QFontMetrics(GlyphRenderer::fontForCellHeight(height)).height();
        EXPECT_GT(cell, 0) << height;
        EXPECT_LE(cell, height) << height;
    }
    EXPECT_GE(QFontMetrics(GlyphRenderer::fontForCellHeight(4096)).height(), 4096 - 8);
}

TEST(GlyphRenderer, PitchIsTheBoardsUpToTheLargestGlyph)
{
    const std::pair<int, int> heightsAndPitches[] = {
        {0, 0},     {31, 0},     {32, 1},     {63, 1},      {320, 10},
        {2119, 66}, {4096, 128}, {4127, 128}, {20000, 128}, {std::numeric_limits<int>::max(), 128}};
    for (const auto& [height, pitch] : heightsAndPitches) {
        EXPECT_EQ(GlyphPitchFor(height), pitch) << height;
    }
}

// QImage says it could not allocate by being null; sampling that would cache a blank
// glyph for good.
TEST(GlyphRenderer, RefusesARasterItCannotHave)
{
    EXPECT_THROW(GlyphRenderer(1 << 20), std::bad_alloc);
}

// A colour face's picture of a glyph, whole and in its colours, at the largest size the
// face has it; a face with outlines alone has none.
TEST(ColourBitmaps, AreTheFacesPicturesAtItsLargestSize)
{
    const QRawFont emoji(QStringLiteral("/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf"), 20);
    ASSERT_TRUE(emoji.isValid()) << "the set-up installs Noto Color Emoji";
    const QList<quint32> popper = emoji.glyphIndexesForString(QString::fromUtf8("\U0001F389"));
    ASSERT_EQ(popper.size(), 1);
    const QImage picture = ColourBitmapOf(emoji, popper.front());
    // The face keeps its pictures at 109 pixels an em, 136 × 128 pixels each.
    EXPECT_EQ(picture.size(), QSize(136, 128));
    EXPECT_EQ(picture.format(), QImage::Format_ARGB32_Premultiplied);
    bool coloured = false;
    for (int y = 0; y < picture.height() && !coloured; ++y) {
        for (int x = 0; x < picture.width() && !coloured; ++x) {
            const QRgb pixel = picture.pixel(x, y);
            coloured = qAlpha(pixel) == 255 && qRed(pixel) != qBlue(pixel);
        }
    }
    EXPECT_TRUE(coloured) << "a party popper has colours";

    const QRawFont outlines =
        QRawFont::fromFont(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
    const QList<quint32> letter = outlines.glyphIndexesForString(QStringLiteral("A"));
    ASSERT_EQ(letter.size(), 1);
    EXPECT_TRUE(ColourBitmapOf(outlines, letter.front()).isNull());
}

} // namespace
} // namespace glimm

namespace glimm {
namespace {

// With the set-up's faces, a character newer than the face made for its script has no
// package to install: the line names the character instead.
TEST(MissingFaceOnTheSetUp, NamesTheCharacterWhenItsPackageIsInstalled)
{
    ASSERT_TRUE(QFontDatabase::hasFamily(QStringLiteral("Noto Sans CJK SC")) &&
                QFontDatabase::hasFamily(QStringLiteral("Noto Sans")))
        << "the set-up installs fonts-noto-core and fonts-noto-cjk";
    prepareRendering();
    const QByteArray said = testing::standardErrorOf([] {
        GlyphRenderer renderer(64);
        // Han of Unicode 14; Devanagari Extended-A, of Unicode 15.
        for (const QString& text : {u"\u9FFF"_qs, u"\U00011B00"_qs}) {
            for (const GlyphKey& key : GlyphKeysOf(text, false)) {
                (void)renderer.glyph(key);
            }
        }
    });
    EXPECT_EQ(said.toStdString(),
              "glimm: no installed face has U+9FFF (Han); it shows as the replacement character\n"
              "glimm: no installed face has U+11B00 (Devanagari); it shows as the replacement "
              "character\n");
}

} // namespace
} // namespace glimm
