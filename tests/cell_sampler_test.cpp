#include "glyphs/cell_sampler.h"
#include "matrix_helpers.h"
#include "named_cases.h"

#include <QImage>
#include <gtest/gtest.h>
#include <stdexcept>
#include <utility>

namespace glimm {
namespace {

QImage filledRaster(int width, int height, QColor colour,
                    QImage::Format format = QImage::Format_RGB32)
{
    QImage raster(width, height, format);
    raster.fill(colour);
    return raster;
}

// The cells that differ from `expected`, as "(column,row)=value" for the first few.
std::string cellsDifferingFrom(const TFontData& data, TColor expected)
{
    std::string report;
    int count = 0;
    for (int column = 0; column < FontCols; ++column) {
        for (int row = 0; row < FontRows; ++row) {
            if (data.cell(column, row) != expected && count++ < 4) {
                report += "(" + std::to_string(column) + "," + std::to_string(row) +
                          ")=" + std::to_string(data.cell(column, row)) + " ";
            }
        }
    }
    return count == 0 ? std::string() : std::to_string(count) + " cells differ: " + report;
}

struct UniformCase : testing::NamedCase {
    QImage raster;
    int pitch;
    TColor expected;
};

class UniformRaster : public ::testing::TestWithParam<UniformCase> {};

TEST_P(UniformRaster, FillsEveryCellAlike)
{
    const UniformCase& c = GetParam();
    EXPECT_EQ(cellsDifferingFrom(SampleCells(c.raster, c.pitch), c.expected), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sampler, UniformRaster,
    ::testing::Values(
        UniformCase{{"Grey"}, filledRaster(320, 320, QColor(128, 128, 128)), 10, DimCell},
        UniformCase{{"White"}, filledRaster(320, 320, Qt::white), 10, LitCell},
        UniformCase{{"WhiteLargerThanGrid"}, filledRaster(335, 341, Qt::white), 10, LitCell},
        UniformCase{{"Empty"}, QImage(), 10, DimCell},
        UniformCase{{"ZeroByZero"}, QImage(0, 0, QImage::Format_RGB32), 10, DimCell},
        UniformCase{{"ZeroPitch"}, filledRaster(31, 31, Qt::white), 0, DimCell},
        UniformCase{{"NegativePitch"}, filledRaster(64, 64, Qt::white), -3, DimCell},
        UniformCase{{"OneChannelBright"}, filledRaster(64, 64, QColor(255, 0, 0)), 2, 0x6464FF},
        UniformCase{{"TwoChannelsBright"}, filledRaster(64, 64, QColor(0, 255, 255)), 2, 0xFFFF64}),
    testing::caseName);

struct ThresholdCase : testing::NamedCase {
    QRgb left;
    QRgb right;
    TColor expected;
};

class Threshold : public ::testing::TestWithParam<ThresholdCase> {};

// A 2 × 1 cell averages its two pixels, truncating; only an average above 150 in every
// channel lights it.
TEST_P(Threshold, AppliesPerChannelToTheTruncatedAverage)
{
    const ThresholdCase& c = GetParam();
    QImage raster(2, 1, QImage::Format_RGB32);
    raster.setPixel(0, 0, c.left);
    raster.setPixel(1, 0, c.right);
    EXPECT_EQ(SampleCells(raster, 2).cell(0, 0), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Sampler, Threshold,
    ::testing::Values(
        ThresholdCase{{"RedAverage151"}, qRgb(151, 255, 255), qRgb(151, 255, 255), LitCell},
        ThresholdCase{{"RedAverage150"}, qRgb(150, 255, 255), qRgb(150, 255, 255), 0xFFFF64},
        ThresholdCase{{"Average151Point5"}, qRgb(255, 255, 255), qRgb(48, 48, 48), LitCell},
        ThresholdCase{{"Average150Point5"}, qRgb(255, 255, 255), qRgb(46, 46, 46), DimCell},
        ThresholdCase{{"BlueShort"}, qRgb(255, 255, 255), qRgb(255, 255, 46), 0x64FFFF}),
    testing::caseName);

TEST(Sampler, SmallerRasterLeavesUnreachedCellsDim)
{
    const TFontData data = SampleCells(filledRaster(100, 50, Qt::white), 10);
    EXPECT_TRUE(data.isLit(9, 4));
    EXPECT_EQ(data.cell(10, 4), DimCell);
    EXPECT_EQ(data.cell(9, 5), DimCell);
    EXPECT_EQ(data.cell(31, 31), DimCell);
}

// Pixels beyond the grid belong to the last cell column and row: here they are white and
// the in-grid part of those cells grey, so only folding can light the last cells.
TEST(Sampler, FoldsSurplusPixelsIntoLastColumnAndRow)
{
    QImage raster = filledRaster(330, 330, QColor(128, 128, 128));
    for (int y = 0; y < 330; ++y) {
        for (int x = 0; x < 330; ++x) {
            if (x >= 320 || y >= 320) {
                raster.setPixel(x, y, qRgb(255, 255, 255));
            }
        }
    }
    const TFontData data = SampleCells(raster, 10);
    // Column 31 holds pixel columns 310..329: half grey, half white, average 191.
    EXPECT_TRUE(data.isLit(31, 0));
    EXPECT_TRUE(data.isLit(0, 31));
    EXPECT_TRUE(data.isLit(31, 31));
    EXPECT_EQ(data.cell(30, 30), DimCell);
}

// The last cell column of a wide raster, or the last cell row of a tall one, takes a
// thousand pixels a line: sums that large must stay exact, channel by channel.
TEST(Sampler, AveragesLongSpansExactly)
{
    for (const bool tall : {false, true}) {
        for (const auto& [dark, expected] : {std::pair{47, LitCell}, std::pair{45, DimCell}}) {
            const QSize size = tall ? QSize(32, 31 + 1000) : QSize(31 + 1000, 32);
            QImage raster(size, QImage::Format_RGB32);
            for (int y = 0; y < size.height(); ++y) {
                for (int x = 0; x < size.width(); ++x) {
                    const bool bright = (tall ? y : x) % 2 == 0;
                    raster.setPixel(x, y, bright ? qRgb(255, 255, 255) : qRgb(dark, dark, dark));
                }
            }
            const TFontData data = SampleCells(raster, 1);
            EXPECT_EQ(tall ? data.cell(0, 31) : data.cell(31, 0), expected)
                << (tall ? "tall" : "wide") << ", dark pixels of " << dark;
        }
    }
}

TEST(Sampler, GivesEachCellItsOwnPixels)
{
    // One lit cell at (3, 7) in a 320 × 320 raster with a 10-pixel pitch.
    QImage raster = filledRaster(320, 320, QColor(128, 128, 128));
    for (int y = 70; y < 80; ++y) {
        for (int x = 30; x < 40; ++x) {
            raster.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    const TFontData data = SampleCells(raster, 10);
    for (int column = 0; column < FontCols; ++column) {
        for (int row = 0; row < FontRows; ++row) {
            EXPECT_EQ(data.isLit(column, row), column == 3 && row == 7) << column << "," << row;
        }
    }
}

class PixelFormat : public ::testing::TestWithParam<QImage::Format> {};

// Whatever the raster's layout, red is read as red.
TEST_P(PixelFormat, ReadsChannelsByColour)
{
    const QImage raster = filledRaster(64, 64, QColor(255, 40, 200), GetParam());
    EXPECT_EQ(SampleCells(raster, 2).cell(5, 5), 0xFF64FF);
}

INSTANTIATE_TEST_SUITE_P(Sampler, PixelFormat,
                         ::testing::Values(QImage::Format_RGB32, QImage::Format_ARGB32,
                                           QImage::Format_ARGB32_Premultiplied,
                                           QImage::Format_RGB888, QImage::Format_BGR888,
                                           QImage::Format_RGBA8888));

TEST(Sampler, ResamplingIntoAVariableLeavesOtherHoldersAlone)
{
    TFontData sampled = SampleCells(filledRaster(320, 320, Qt::white), 10);
    const TFontData heldElsewhere = sampled;
    sampled = SampleCells(filledRaster(320, 320, QColor(128, 128, 128)), 10);
    EXPECT_EQ(cellsDifferingFrom(heldElsewhere, LitCell), "");
    EXPECT_EQ(cellsDifferingFrom(sampled, DimCell), "");
}

} // namespace
} // namespace glimm

namespace glimm {
namespace {

// Cells are held as bit planes: every value a sampler makes must come back as it went in,
// and one it cannot make is refused rather than stored as something else.
TEST(CellMatrix, KeepsEveryCellValueTheSamplerMakesAndRefusesOthers)
{
    TFontData::Cells cells;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        cells[i] = (i & 1 ? 0xFF : 0x64) | (i & 2 ? 0xFF : 0x64) << 8 | (i & 4 ? 0xFF : 0x64) << 16;
    }
    const TFontData matrix(cells);
    for (int column = 0; column < FontCols; ++column) {
        for (int row = 0; row < FontRows; ++row) {
            ASSERT_EQ(matrix.cell(column, row), cells[column * FontRows + row]);
        }
        // Every eighth cell, from row 7 on, is lit.
        EXPECT_EQ(matrix.litRows(column), 0x80808080u);
    }
    EXPECT_EQ(matrix.rightmostLitColumn(), FontCols - 1);

    for (const TColor odd : {0x000000, -1, 0x646465, 0x01FFFFFF, 0x808080}) {
        cells.fill(odd);
        EXPECT_THROW(TFontData{cells}, std::invalid_argument) << std::hex << odd;
    }
}

} // namespace
} // namespace glimm

namespace glimm {
namespace {

// A matrix of lit and dim cells alone keeps only its lit cells. Catches: a matrix with one
// cell of another colour taken for one without it, because their lit cells agree.
TEST(CellMatrix, MatricesAreEqualOnlyWithEveryChannelOfEveryCellAlike)
{
    TFontData::Cells plain;
    plain.fill(DimCell);
    plain[5] = LitCell;
    TFontData::Cells coloured = plain;
    coloured[40] = 0x6464FF;
    TFontData::Cells otherColour = plain;
    otherColour[40] = 0x64FF64;
    const TFontData plainMatrix(plain);
    const TFontData colouredMatrix(coloured);
    EXPECT_EQ(plainMatrix, TFontData(plain));
    EXPECT_EQ(colouredMatrix, TFontData(coloured));
    EXPECT_NE(plainMatrix, colouredMatrix);
    EXPECT_NE(colouredMatrix, plainMatrix);
    EXPECT_NE(colouredMatrix, TFontData(otherColour));
    EXPECT_EQ(colouredMatrix.litRows(0), plainMatrix.litRows(0));
    EXPECT_EQ(colouredMatrix.cell(1, 8), 0x6464FF);
    EXPECT_EQ(plainMatrix.cell(1, 8), DimCell);
    EXPECT_EQ(plainMatrix.cell(0, 5), LitCell);
}

// Catches: reads past the matrix, which a subclass calling the sampler might make.
TEST(CellMatrix, RefusesCellsOutsideIt)
{
    const TFontData matrix = testing::uniformMatrix(LitCell);
    for (const auto& [column, row] :
         {std::pair{-1, 0}, std::pair{FontCols, 0}, std::pair{0, -1}, std::pair{0, FontRows}}) {
        EXPECT_THROW((void)matrix.cell(column, row), std::out_of_range) << column << "," << row;
    }
    EXPECT_THROW((void)matrix.litRows(FontCols), std::out_of_range);
    EXPECT_THROW((void)matrix.litRows(-1), std::out_of_range);
    EXPECT_EQ(matrix.cell(FontCols - 1, FontRows - 1), LitCell);
}

} // namespace
} // namespace glimm
