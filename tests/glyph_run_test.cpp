#include "glyph_cache.h"
#include "glyph_run.h"
#include "matrix_helpers.h"

#include "named_cases.h"

#include <gtest/gtest.h>
#include <vector>

namespace glimm {
namespace {

using testing::matrixWithLitColumns;
using testing::uniformMatrix;

std::vector<int> starts(const GlyphRun& run)
{
    std::vector<int> result;
    for (const TFontClass& record : run) {
        result.push_back(record.Start());
    }
    return result;
}

struct WidthCase : testing::NamedCase {
    TFontData data;
    int width;
};

class RecordWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(RecordWidth, IsRightmostLitColumnOrHalfAGlyphWhenThereIsNone)
{
    EXPECT_EQ(TFontClass(GetParam().data, 0).Width(), GetParam().width);
}

INSTANTIATE_TEST_SUITE_P(
    GlyphRecord, RecordWidth,
    ::testing::Values(WidthCase{{"Blank"}, uniformMatrix(DimCell), 16},
                      WidthCase{{"OnlyColumnZero"}, matrixWithLitColumns({0}), 16},
                      WidthCase{{"ColumnOne"}, matrixWithLitColumns({1}), 1},
                      WidthCase{{"RightmostWins"}, matrixWithLitColumns({2, 20, 5}), 20},
                      WidthCase{{"LastColumn"}, matrixWithLitColumns({31}), 31},
                      WidthCase{{"TintedCellsAreNotLit"}, uniformMatrix(0xFFFF64), 16}),
    testing::caseName);

TEST(GlyphRun, FirstRecordStartsOneGlyphInFromTheLeft)
{
    GlyphRun run;
    EXPECT_EQ(run.Append(matrixWithLitColumns({3})).Start(), 32);
}

TEST(GlyphRun, PlacesEachRecordRightAfterThePreviousOnesLastLitColumn)
{
    GlyphRun run;
    run.Append(matrixWithLitColumns({20}));
    run[0].setStart(40);
    EXPECT_EQ(run.Append(matrixWithLitColumns({7})).Start(), 61);
    EXPECT_EQ(run.Append(uniformMatrix(DimCell)).Start(), 69);
    EXPECT_EQ(run.Append(matrixWithLitColumns({1})).Start(), 86);
}

TEST(GlyphRun, RecordsOfOneCharacterShareItsMatrix)
{
    GlyphRun run;
    const TFontData matrix = matrixWithLitColumns({4});
    run.Append(matrix);
    run.Append(matrix);
    EXPECT_TRUE(run[0].data().sharesMatrixWith(matrix));
    EXPECT_TRUE(run[1].data().sharesMatrixWith(matrix));
}

TEST(GlyphRun, AdvanceRetiresARecordOnceItsLastLitColumnHasLeft)
{
    GlyphRun run;
    run.Append(uniformMatrix(DimCell)); // Width 16
    run[0].setStart(-14);

    run.Advance();
    ASSERT_EQ(run.Count(), 1);
    EXPECT_EQ(run[0].Start(), -16); // Start + Width = 0: its last column is still on the run

    run.Advance();
    EXPECT_TRUE(run.isEmpty());
}

TEST(GlyphRun, AdvanceRetiresOnlyTheFirstOfFiveAndKeepsTheOrder)
{
    GlyphRun run;
    for (const int column : {10, 10, 12, 14, 16}) {
        run.Append(matrixWithLitColumns({column}));
    }
    // Move the run so that the first record's last lit column is at run column 0.
    const int shift = run[0].Start() + run[0].Width();
    for (qsizetype i = 0; i < run.Count(); ++i) {
        run[i].setStart(run[i].Start() - shift);
    }
    const std::vector<int> before = starts(run);

    run.Advance();

    const std::vector<int> widths{10, 12, 14, 16};
    ASSERT_EQ(run.Count(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        const auto index = static_cast<std::size_t>(i);
        EXPECT_EQ(run[i].Start(), before[index + 1] - 2);
        EXPECT_EQ(run[i].Width(), widths[index]);
    }
}

TEST(GlyphRun, AdvanceRetiresARecordMovedLeftOfOneStillInside)
{
    GlyphRun run;
    for (int i = 0; i < 3; ++i) {
        run.Append(matrixWithLitColumns({10}));
    }
    run[1].setStart(-20);

    run.Advance();

    EXPECT_EQ(starts(run), (std::vector{30, 52}));
}

TEST(GlyphRun, AdvanceMovesEveryRecordTwoColumnsLeft)
{
    GlyphRun run;
    for (int i = 0; i < 3; ++i) {
        run.Append(matrixWithLitColumns({10}));
    }
    run.Advance();
    EXPECT_EQ(starts(run), (std::vector{30, 41, 52}));
}

TEST(GlyphRun, AdvanceOnAnEmptyRunDoesNothing)
{
    GlyphRun run;
    run.Advance();
    EXPECT_TRUE(run.isEmpty());
}

TEST(GlyphRun, WantsACopyWhileItHoldsFewerRecordsThanTheTextHasCodeUnits)
{
    GlyphRun run;
    EXPECT_FALSE(run.wantsCopyOf(0));
    EXPECT_TRUE(run.wantsCopyOf(1));
    run.Append(uniformMatrix(DimCell));
    run.Append(uniformMatrix(DimCell));
    EXPECT_TRUE(run.wantsCopyOf(3));
    EXPECT_FALSE(run.wantsCopyOf(2));
}

TEST(GlyphRun, TheProcessHasOneRun)
{
    EXPECT_EQ(&FontList(), &FontList());
}

TEST(GlyphCache, SlotsStartEmptyAndKeepTheirFirstMatrix)
{
    GlyphCache cache;
    for (const char16_t codeUnit : {u'\0', u'A', u'\xD83D', u'\xFFFF'}) {
        EXPECT_TRUE(cache[codeUnit].isNull());
        const TFontData first = matrixWithLitColumns({1});
        cache.store(codeUnit, first);
        cache.store(codeUnit, matrixWithLitColumns({2}));
        EXPECT_TRUE(cache[codeUnit].sharesMatrixWith(first));
    }
    EXPECT_TRUE(cache[u'B'].isNull());
}

TEST(GlyphCache, TheProcessHasOneCache)
{
    EXPECT_EQ(&FontCache(), &FontCache());
}

} // namespace
} // namespace glimm
