#include "glyphs/glyph_cache.h"
#include "glyphs/glyph_run.h"
#include "matrix_helpers.h"
#include "named_cases.h"

#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace glimm {
namespace {

using testing::matrixWithLitColumns;
using testing::uniformMatrix;

std::vector<int> starts(GlyphRun& run)
{
    std::vector<int> result;
    for (qsizetype i = 0; i < run.count(); ++i) {
        result.push_back(run[i].Start());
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
    EXPECT_EQ(run.append(matrixWithLitColumns({3})), 32);
    EXPECT_EQ(run[0].Start(), 32);
}

TEST(GlyphRun, ARecordPlacedWithAGapOrAtAColumnStandsThereAndTheNextRightAfterIt)
{
    GlyphRun run;
    run.placeNext(5, 80);
    EXPECT_EQ(run.append(matrixWithLitColumns({7})), 80) << "an empty run: exactly there";
    run.placeNext(5, std::nullopt);
    EXPECT_EQ(run.append(matrixWithLitColumns({7})), 93) << "8 columns on, and 5 more";
    EXPECT_EQ(run.append(matrixWithLitColumns({7})), 101);
    run.placeNext(5, 100);
    EXPECT_EQ(run.append(matrixWithLitColumns({7})), 114) << "the gap takes it further";
    run.advance(2);
    run.placeNext(0, 200);
    EXPECT_EQ(run.append(matrixWithLitColumns({7})), 200) << "the column as it is now";
    EXPECT_EQ(starts(run), (std::vector<int>{78, 91, 99, 112, 200}));

    run.placeNext(0, 300);
    run.clear();
    EXPECT_EQ(run.append(matrixWithLitColumns({7})), FirstStart) << "a clear drops it";
}

TEST(GlyphRun, APendingRecordTakesItsPlacementWhenItIsSettled)
{
    GlyphCache cache;
    GlyphRun run;
    run.setSource({[&](const GlyphKey& key) { return cache[key]; }, nullptr});
    run.append(matrixWithLitColumns({7}));
    run.appendPending(u'a', 10);
    run.placeNext(4, std::nullopt);
    run.appendPending(u'b', 10);
    run.append(matrixWithLitColumns({7}));
    cache.store(u'a', matrixWithLitColumns({9}));
    cache.store(u'b', matrixWithLitColumns({3}));
    run.settleAvailable();
    EXPECT_EQ(starts(run), (std::vector<int>{32, 40, 54, 58}));
}

TEST(GlyphRun, PlacesEachRecordRightAfterThePreviousOnesLastLitColumn)
{
    GlyphRun run;
    EXPECT_EQ(run.append(matrixWithLitColumns({7})), 32);
    EXPECT_EQ(run.append(matrixWithLitColumns({20})), 40);
    EXPECT_EQ(run.append(matrixWithLitColumns({7})), 61);
    EXPECT_EQ(run.append(uniformMatrix(DimCell)), 69);
    EXPECT_EQ(run.append(matrixWithLitColumns({1})), 86);
}

TEST(GlyphRun, PlacesAfterTheLastRecordWhereverTheRunHasMoved)
{
    GlyphRun run;
    run.append(matrixWithLitColumns({9}));
    for (int i = 0; i < 5; ++i) {
        run.advance();
    }
    EXPECT_EQ(run.append(matrixWithLitColumns({9})), 22 + 9 + 1);
}

TEST(GlyphRun, RecordsOfOneCharacterShareItsMatrix)
{
    GlyphRun run;
    const TFontData matrix = matrixWithLitColumns({4});
    run.append(matrix);
    run.append(matrix);
    EXPECT_TRUE(run[0].data().sharesMatrixWith(matrix));
    EXPECT_TRUE(run[1].data().sharesMatrixWith(matrix));
}

TEST(GlyphRun, AdvanceRetiresARecordOnceItsLastLitColumnHasLeft)
{
    GlyphRun run;
    run.append(uniformMatrix(DimCell)); // Width 16
    for (int i = 0; i < 23; ++i) {
        run.advance();
    }
    ASSERT_EQ(run[0].Start(), -14);

    run.advance();
    ASSERT_EQ(run.count(), 1);
    EXPECT_EQ(run[0].Start(), -16); // Start + Width = 0: its last column is still on the run

    run.advance();
    EXPECT_TRUE(run.isEmpty());
}

TEST(GlyphRun, AdvanceRetiresOnlyTheFirstOfFiveAndKeepsTheOrder)
{
    GlyphRun run;
    const std::vector<int> widths{10, 12, 14, 16};
    run.append(matrixWithLitColumns({10}));
    for (const int width : widths) {
        run.append(matrixWithLitColumns({width}));
    }
    // The first record's last lit column, 32 + 10, reaches run column 0 after 21 steps.
    for (int i = 0; i < 21; ++i) {
        run.advance();
    }
    ASSERT_EQ(run.count(), 5);
    const std::vector<int> before = starts(run);

    run.advance();

    ASSERT_EQ(run.count(), 4);
    for (qsizetype i = 0; i < 4; ++i) {
        const auto index = static_cast<std::size_t>(i);
        EXPECT_EQ(run[i].Start(), before[index + 1] - 2);
        EXPECT_EQ(run[i].Width(), widths[index]);
    }
}

TEST(GlyphRun, AdvanceRetiresOneRecordAtATimeUntilTheRunIsEmpty)
{
    GlyphRun run;
    for (int i = 0; i < 40; ++i) {
        run.append(matrixWithLitColumns({1 + i % 3}));
    }
    qsizetype previous = run.count();
    while (!run.isEmpty()) {
        run.advance();
        EXPECT_GE(run.count(), previous - 1);
        previous = run.count();
    }
}

TEST(GlyphRun, AdvanceMovesEveryRecordTwoColumnsLeft)
{
    GlyphRun run;
    for (int i = 0; i < 3; ++i) {
        run.append(matrixWithLitColumns({10}));
    }
    run.advance();
    EXPECT_EQ(starts(run), (std::vector{30, 41, 52}));
}

TEST(GlyphRun, AdvanceOnAnEmptyRunDoesNothing)
{
    GlyphRun run;
    run.advance();
    EXPECT_TRUE(run.isEmpty());
}

TEST(GlyphRun, WantsACopyWhileItHoldsFewerRecordsThanTheTextHasCodeUnits)
{
    GlyphRun run;
    EXPECT_FALSE(run.wantsCopyOf(0));
    EXPECT_TRUE(run.wantsCopyOf(1));
    run.append(uniformMatrix(DimCell));
    run.append(uniformMatrix(DimCell));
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

// A cluster key of its own for `index`, in a word as a joining script keeps them.
GlyphKey clusterKey(int index)
{
    auto key = std::make_shared<ClusterKey>();
    key->context = QStringLiteral("\u0628%1\u0628").arg(index);
    key->from = 1;
    key->length = key->context.size() - 2;
    return {u'\0', std::move(key)};
}

// A cluster's glyph of one matrix, shaped nine columns wide.
Glyph clusterGlyph(TFontData cells)
{
    return Glyph(std::vector<TFontData>{std::move(cells)}, 9);
}

// A matrix that no other `index` below 32 * 32 has: one lit cell.
TFontData distinctMatrix(int index)
{
    TFontData::Cells cells;
    cells.fill(DimCell);
    cells[static_cast<std::size_t>(index % (FontCols * FontRows))] = LitCell;
    return TFontData(cells);
}

TEST(GlyphCache, StaysWithinItsBudgetAndLetsTheLeastRecentlyUsedGo)
{
    GlyphCache cache;
    cache.setBudget(GlyphCache::SmallestBudget);
    const GlyphKey kept = clusterKey(-1);
    cache.beginCopy();
    cache.store(kept, clusterGlyph(distinctMatrix(1000)));
    for (int index = 0; index < 1000; ++index) {
        // Each copy brings a new cluster, and uses the one that is kept.
        cache.beginCopy();
        EXPECT_FALSE(cache[kept].isNull()) << index;
        cache.store(clusterKey(index), clusterGlyph(distinctMatrix(index)));
        cache.store(static_cast<char16_t>(u'A' + index % 64), distinctMatrix(index));
        ASSERT_LE(cache.bytes(), cache.budget()) << index;
    }
    EXPECT_FALSE(cache[kept].isNull()) << "used by every copy, it is never let go";
    EXPECT_FALSE(cache[clusterKey(999)].isNull()) << "the newest stays";
    EXPECT_TRUE(cache[clusterKey(0)].isNull()) << "the oldest has gone";
    EXPECT_LT(cache.clusterCount(), 1000);
    EXPECT_GT(cache.bytes(), cache.budget() / 2) << "what it lets go, it lets go in part";
}

TEST(GlyphCache, AMatrixSharedByClustersCountsOnceAndGoesWithTheLast)
{
    GlyphCache cache;
    cache.beginCopy();
    cache.store(clusterKey(1), clusterGlyph(distinctMatrix(7)));
    const qint64 one = cache.bytes();
    cache.store(clusterKey(2), clusterGlyph(distinctMatrix(7)));
    const qint64 second = cache.bytes() - one;
    EXPECT_LT(second, one) << "the second cluster shares the first one's matrix";
    EXPECT_TRUE(cache[clusterKey(1)].cells().sharesMatrixWith(cache[clusterKey(2)].cells()));

    // Unused since, both go when the budget shrinks below them.
    cache.beginCopy();
    cache.store(u'x', distinctMatrix(8));
    const qint64 slot = cache.bytes() - one - second;
    cache.setBudget(0);
    EXPECT_EQ(cache.budget(), GlyphCache::SmallestBudget);
    EXPECT_EQ(cache.bytes(), one + second + slot) << "within the smallest budget, nothing goes";
    for (int index = 0; index < 2000; ++index) {
        cache.beginCopy();
        EXPECT_FALSE(cache[u'x'].isNull()) << "used by every copy, it stays";
        cache.store(clusterKey(100 + index), clusterGlyph(distinctMatrix(index)));
    }
    EXPECT_TRUE(cache[clusterKey(1)].isNull());
    EXPECT_TRUE(cache[clusterKey(2)].isNull());
    EXPECT_LE(cache.bytes(), cache.budget());
}

TEST(GlyphCache, ACopyLargerThanTheBudgetKeepsItsGlyphsUntilTheNextCopy)
{
    GlyphCache cache;
    cache.setBudget(GlyphCache::SmallestBudget);
    // One copy of more new clusters than the budget holds: none of them may go while it is
    // being appended, and storing stays cheap meanwhile (nothing older is left to let go).
    cache.beginCopy();
    constexpr int Large = 3000;
    for (int index = 0; index < Large; ++index) {
        cache.store(clusterKey(index), clusterGlyph(distinctMatrix(index)));
    }
    ASSERT_GT(cache.bytes(), cache.budget());
    EXPECT_EQ(cache.clusterCount(), Large);

    // The next copy uses a few of them: the rest go as soon as it stores anything.
    cache.beginCopy();
    for (int index = Large - 10; index < Large; ++index) {
        ASSERT_FALSE(cache[clusterKey(index)].isNull()) << index;
    }
    cache.store(u'x', distinctMatrix(1));
    EXPECT_LE(cache.bytes(), cache.budget());
    EXPECT_TRUE(cache[clusterKey(0)].isNull()) << "unused by the copy, the oldest goes";
    for (int index = Large - 10; index < Large; ++index) {
        EXPECT_FALSE(cache[clusterKey(index)].isNull()) << "used by the copy: " << index;
    }
}

TEST(GlyphCache, TheOrderOfUseStaysTheSizeOfWhatIsKept)
{
    // A sign that loops one text for months looks its glyphs up again every copy: what the
    // cache keeps to know the order of use must not grow with the copies.
    GlyphCache cache;
    constexpr int Glyphs = 100;
    cache.beginCopy();
    for (int index = 0; index < Glyphs; ++index) {
        cache.store(clusterKey(index), clusterGlyph(distinctMatrix(index)));
        cache.store(static_cast<char16_t>(u'A' + index), distinctMatrix(index));
    }
    for (int copy = 0; copy < 20'000; ++copy) {
        cache.beginCopy();
        for (int index = 0; index < Glyphs; ++index) {
            ASSERT_FALSE(cache[clusterKey(index)].isNull());
            ASSERT_FALSE(cache[static_cast<char16_t>(u'A' + index)].isNull());
        }
    }
    EXPECT_LE(cache.usePlaces(), std::size_t{2 * 2 * Glyphs + 1024});
}

TEST(GlyphCache, AFullCacheFedNewGlyphsLetsTheOldestGoOneForOne)
{
    // Each copy brings new glyphs into a full cache: each store lets go of about as much as
    // it brings, the oldest first, rather than sweeping the cache, and the count of places
    // stays bounded.
    GlyphCache cache;
    cache.setBudget(GlyphCache::SmallestBudget);
    int next = 0;
    while (cache.bytes() < cache.budget() - 1024) {
        cache.beginCopy();
        cache.store(clusterKey(next), clusterGlyph(distinctMatrix(next)));
        ++next;
    }
    const qsizetype full = cache.clusterCount();
    for (int copy = 0; copy < 5000; ++copy, ++next) {
        cache.beginCopy();
        cache.store(clusterKey(next), clusterGlyph(distinctMatrix(next)));
        ASSERT_LE(cache.bytes(), cache.budget()) << copy;
        ASSERT_GE(cache.clusterCount(), full * 9 / 10) << "a new glyph lets about one go";
    }
    for (int index = next - static_cast<int>(full) / 2; index < next; ++index) {
        EXPECT_FALSE(cache[clusterKey(index)].isNull()) << "the newer half stays: " << index;
    }
    EXPECT_TRUE(cache[clusterKey(0)].isNull());
    EXPECT_LE(cache.usePlaces(), static_cast<std::size_t>(2 * full + 1024));
}

TEST(GlyphCache, TheProcessHasOneCache)
{
    EXPECT_EQ(&FontCache(), &FontCache());
}

} // namespace
} // namespace glimm
