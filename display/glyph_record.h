#pragma once

#include <glimm/cell_matrix.h>

namespace glimm {

// One character's glyph as it stands on the run: its cell matrix and where that stands.
//
// Positions are run columns, counted in cells; the glyph's matrix column 0 stands at
// Start(), and its lit cells lie in run columns Start() .. Start() + Width(). The matrix
// is shared with the glyph cache and with every other record of the same character.
class TFontClass {
public:
    TFontClass(TFontData data, int start);

    // The run column of the matrix's column 0; negative once the glyph leaves on the left.
    int Start() const noexcept { return start_; }

    // The glyph's rightmost lit column, or FontCols / 2 when it has none right of column 0,
    // so that a blank still takes room on the run.
    int Width() const noexcept { return widthOf(data_); }

    const TFontData& data() const noexcept { return data_; }

    static int widthOf(const TFontData& data) noexcept
    {
        return data.rightmostLitColumn() > 0 ? data.rightmostLitColumn() : FontCols / 2;
    }

private:
    TFontData data_;
    int start_;
};

} // namespace glimm
