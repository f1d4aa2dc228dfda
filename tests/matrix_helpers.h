#pragma once

#include <glimm/cell_matrix.h>

#include <initializer_list>

namespace glimm::testing {

// A matrix whose cells are all `fill`.
inline TFontData uniformMatrix(TColor fill)
{
    TFontData::Cells cells;
    cells.fill(fill);
    return TFontData(cells);
}

// A matrix that is dim but for a full lit column at each of `litColumns`.
inline TFontData matrixWithLitColumns(std::initializer_list<int> litColumns)
{
    TFontData::Cells cells;
    cells.fill(DimCell);
    for (const int column : litColumns) {
        for (int row = 0; row < FontRows; ++row) {
            cells[column * FontRows + row] = LitCell;
        }
    }
    return TFontData(cells);
}

} // namespace glimm::testing
