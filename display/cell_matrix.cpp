#include <glimm/cell_matrix.h>

namespace glimm {
namespace {

constexpr int index(int column, int row)
{
    return column * FontRows + row;
}

} // namespace

struct TFontData::Matrix {
    Cells cells;
    std::array<RowMask, FontCols> litRows;
    int rightmostLitColumn;
};

TFontData::TFontData(const Cells& cells)
{
    auto matrix = std::make_shared<Matrix>();
    matrix->cells = cells;
    matrix->rightmostLitColumn = -1;
    for (int column = 0; column < FontCols; ++column) {
        RowMask lit = 0;
        for (int row = 0; row < FontRows; ++row) {
            if (cells[index(column, row)] == LitCell) {
                lit |= RowMask{1} << row;
            }
        }
        matrix->litRows[column] = lit;
        if (lit != 0) {
            matrix->rightmostLitColumn = column;
        }
    }
    matrix_ = std::move(matrix);
}

TColor TFontData::cell(int column, int row) const
{
    return matrix_->cells[index(column, row)];
}

TFontData::RowMask TFontData::litRows(int column) const
{
    return matrix_->litRows[column];
}

int TFontData::rightmostLitColumn() const noexcept
{
    return matrix_->rightmostLitColumn;
}

bool operator==(const TFontData& a, const TFontData& b)
{
    if (a.matrix_ == b.matrix_) {
        return true;
    }
    return a.matrix_ && b.matrix_ && a.matrix_->cells == b.matrix_->cells;
}

} // namespace glimm
