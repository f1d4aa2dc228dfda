#pragma once

#include "cell_matrix.h"

namespace glimm {

// One character's glyph on the run: its cell matrix and where the matrix stands.
//
// Positions are run columns, counted in cells; a glyph's column 0 stands at Start(), and
// its lit cells lie in run columns Start() .. Start() + Width(). The matrix is shared with
// the glyph cache and with every other record of the same character.
class TFontClass {
public:
    TFontClass(TFontData data, int start);

    // The run column of the matrix's column 0; negative once the glyph leaves on the left.
    int Start() const noexcept { return start_; }
    void setStart(int start) noexcept { start_ = start; }

    // The glyph's rightmost lit column, or FontCols / 2 when it has none right of column 0,
    // so that a blank still takes room on the run.
    int Width() const noexcept { return width_; }

    const TFontData& data() const noexcept { return data_; }

    // The run column a record appended after this one starts on.
    int nextStart() const noexcept { return start_ + width_ + 1; }
    // True once the glyph's last lit column has left the run on the left.
    bool hasLeft() const noexcept { return start_ + width_ < 0; }

private:
    TFontData data_;
    int start_;
    int width_;
};

} // namespace glimm
