#include <glimm/cell_matrix.h>

#include <stdexcept>

namespace glimm {
namespace {

constexpr int index(int column, int row)
{
    return column * FontRows + row;
}

// A cell outside the matrix is a caller's mistake that would otherwise read past it.
void checkColumn(int column)
{
    if (column < 0 || column >= FontCols) {
        throw std::out_of_range("a cell matrix column must lie in 0 .. FontCols - 1");
    }
}

void checkRow(int row)
{
    if (row < 0 || row >= FontRows) {
        throw std::out_of_range("a cell matrix row must lie in 0 .. FontRows - 1");
    }
}

// A cell's channels, red first: each byte is either bright or dim.
constexpr std::array<int, 3> ChannelShifts{0, 8, 16};
constexpr TColor BrightChannel = 0xFF;
constexpr TColor DimChannel = 0x64;

} // namespace

// Every channel of every cell is bright (0xFF) or dim (0x64), so a matrix is exactly three
// planes of one bit a cell, red, green and blue. Nearly every matrix has every cell lit or
// dim, all three channels alike: it keeps one plane, the lit cells, 128 bytes where the
// cells themselves take 4,096. A cache holds thousands of them.
struct TFontData::Matrix {
    using Plane = std::array<RowMask, FontCols>;
    // Bit r of lit[column]: the cell at (column, r) is lit.
    Plane lit;
    int rightmostLitColumn;
    // plane[channel][column], only for a matrix with a cell whose channels differ.
    std::unique_ptr<const std::array<Plane, 3>> planes;
};

TFontData::TFontData(const Cells& cells)
{
    std::array<Matrix::Plane, 3> planes{};
    for (int column = 0; column < FontCols; ++column) {
        for (int row = 0; row < FontRows; ++row) {
            const TColor value = cells[index(column, row)];
            TColor rebuilt = 0;
            for (std::size_t channel = 0; channel < ChannelShifts.size(); ++channel) {
                const TColor byte = value >> ChannelShifts[channel] & 0xFF;
                if (byte == BrightChannel) {
                    planes[channel][column] |= RowMask{1} << row;
                }
                rebuilt |= (byte == BrightChannel ? BrightChannel : DimChannel)
                           << ChannelShifts[channel];
            }
            if (rebuilt != value) {
                throw std::invalid_argument("a cell's channels must each be 0xFF or 0x64");
            }
        }
    }
    auto matrix = std::make_shared<Matrix>();
    matrix->rightmostLitColumn = -1;
    for (int column = 0; column < FontCols; ++column) {
        matrix->lit[column] = planes[0][column] & planes[1][column] & planes[2][column];
        if (matrix->lit[column] != 0) {
            matrix->rightmostLitColumn = column;
        }
    }
    if (planes[0] != matrix->lit || planes[1] != matrix->lit || planes[2] != matrix->lit) {
        matrix->planes = std::make_unique<const std::array<Matrix::Plane, 3>>(planes);
    }
    matrix_ = std::move(matrix);
}

TFontData::RowMask TFontData::litRows(const Matrix& matrix, int column)
{
    return matrix.lit[column];
}

TColor TFontData::cell(int column, int row) const
{
    checkColumn(column);
    checkRow(row);
    if (!matrix_->planes) {
        return (matrix_->lit[column] >> row & 1) != 0 ? LitCell : DimCell;
    }
    TColor value = 0;
    for (std::size_t channel = 0; channel < ChannelShifts.size(); ++channel) {
        const bool bright = ((*matrix_->planes)[channel][column] >> row & 1) != 0;
        value |= (bright ? BrightChannel : DimChannel) << ChannelShifts[channel];
    }
    return value;
}

TFontData::RowMask TFontData::litRows(int column) const
{
    checkColumn(column);
    return litRows(*matrix_, column);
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
    if (!a.matrix_ || !b.matrix_ || a.matrix_->lit != b.matrix_->lit) {
        return false;
    }
    // Matrices with a plane of lit cells alone have no cell whose channels differ.
    const auto* aPlanes = a.matrix_->planes.get();
    const auto* bPlanes = b.matrix_->planes.get();
    return aPlanes == bPlanes || (aPlanes != nullptr && bPlanes != nullptr && *aPlanes == *bPlanes);
}

} // namespace glimm
