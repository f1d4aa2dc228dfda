#pragma once

#include <glimm/glimm_export.h>

#include <array>
#include <cstdint>
#include <memory>

namespace glimm {

// Every glyph is reduced to this many cell columns and rows, whatever the size of the
// widget that shows it: only the pixel size of a cell follows the widget.
inline constexpr int FontCols = 32;
inline constexpr int FontRows = 32;

// A cell's colour, laid out 0x00BBGGRR (red in the low byte).
using TColor = std::int32_t;

// The only value drawn as lit: every test for "lit" is an exact comparison with it.
inline constexpr TColor LitCell = 0xFFFFFF;
// Every channel dim. Also what a cell holds that no pixel of the raster reached.
inline constexpr TColor DimCell = 0x646464;

// The cell matrix of one glyph: FontCols columns of FontRows cells, row 0 at the top.
//
// A value type over an immutable, shared matrix: copies are cheap and share the cells,
// and nothing can change a matrix once it is made, so a cache and every glyph record of
// the same character can hold one matrix safely. A default-constructed TFontData holds
// no matrix at all (isNull()); reading cells from it is a programming error.
class GLIMM_EXPORT TFontData {
public:
    // Cells in column-major order: the cell at (column, row) is cells[column * FontRows + row].
    using Cells = std::array<TColor, FontCols * FontRows>;
    // One bit a row (bit r for row r) of the cells of one column that are lit.
    using RowMask = std::uint32_t;
    static_assert(FontRows <= 32, "a column's lit rows must fit one RowMask");

    TFontData() = default;
    explicit TFontData(const Cells& cells);

    bool isNull() const noexcept { return !matrix_; }

    TColor cell(int column, int row) const;
    bool isLit(int column, int row) const { return cell(column, row) == LitCell; }

    // Which rows of `column` are lit, as bits; worked out once when the matrix is made.
    RowMask litRows(int column) const;
    // The rightmost column holding a lit cell, or -1 when no cell is lit.
    int rightmostLitColumn() const noexcept;

    // True when both refer to the very same matrix (not merely equal cells).
    bool sharesMatrixWith(const TFontData& other) const noexcept
    {
        return matrix_ == other.matrix_;
    }

    friend GLIMM_EXPORT bool operator==(const TFontData& a, const TFontData& b);

private:
    // How the cells are held is the library's own business, so that it can change
    // without breaking programs built against an earlier version.
    struct Matrix;
    std::shared_ptr<const Matrix> matrix_;
};

} // namespace glimm
