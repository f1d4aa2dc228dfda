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
// planes of one bit a cell, red, green and blue: 384 bytes where the cells themselves
// take 4,096. A cell is lit where all three planes are set.
struct TFontData::Matrix {
    // plane[channel][column], bit r for row r.
    std::array<std::array<RowMask, FontCols>, 3> planes;
    int rightmostLitColumn;
};

TFontData::TFontData(const Cells& cells)
{
    auto matrix = std::make_shared<Matrix>();
    matrix->planes = {};
    matrix->rightmostLitColumn = -1;
    for (int column = 0; column < FontCols; ++column) {
        for (int row = 0; row < FontRows; ++row) {
            const TColor value = cells[index(column, row)];
            TColor rebuilt = 0;
            for (std::size_t channel = 0; channel < ChannelShifts.size(); ++channel) {
                const TColor byte = value >> ChannelShifts[channel] & 0xFF;
                if (byte == BrightChannel) {
                    matrix->planes[channel][column] |= RowMask{1} << row;
                }
                rebuilt |= (byte == BrightChannel ? BrightChannel : DimChannel)
                           << ChannelShifts[channel];
            }
            if (rebuilt != value) {
                throw std::invalid_argument("a cell's channels must each be 0xFF or 0x64");
            }
        }
        if (litRows(*matrix, column) != 0) {
            matrix->rightmostLitColumn = column;
        }
    }
    matrix_ = std::move(matrix);
}

TFontData::RowMask TFontData::litRows(const Matrix& matrix, int column)
{
    return matrix.planes[0][column] & matrix.planes[1][column] & matrix.planes[2][column];
}

TColor TFontData::cell(int column, int row) const
{
    checkColumn(column);
    checkRow(row);
    TColor value = 0;
    for (std::size_t channel = 0; channel < ChannelShifts.size(); ++channel) {
        const bool bright = (matrix_->planes[channel][column] >> row & 1) != 0;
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
    return a.matrix_ && b.matrix_ && a.matrix_->planes == b.matrix_->planes;
}

} // namespace glimm
