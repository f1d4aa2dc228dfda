#pragma once

#include <glimm/cell_matrix.h>

#include "glyphs/glyph.h"

namespace glimm {

// One glyph as it stands on the run: its cells and where they stand.
//
// Positions are run columns, counted in cells from the edge the run moves towards (the
// left on a board moving left). The glyph's first column stands at Start(), and its lit
// cells lie in run columns Start() .. Start() + Width(). The cells are shared with the
// glyph cache and with every other record of the same glyph.
class TFontClass {
public:
    TFontClass(Glyph glyph, int start);

    // The run column of the glyph's first column; negative once it leaves.
    int Start() const noexcept { return start_; }

    // The last run column, from Start(), the glyph may light: for a code unit, its
    // rightmost lit column, or FontCols / 2 when it has none right of column 0, so that a
    // blank still takes room on the run.
    int Width() const noexcept { return glyph_.reach(); }

    // The first FontCols columns of its cells.
    const TFontData& data() const noexcept { return glyph_.cells(); }
    const Glyph& glyph() const noexcept { return glyph_; }

    static int widthOf(const TFontData& data) noexcept
    {
        return data.rightmostLitColumn() > 0 ? data.rightmostLitColumn() : FontCols / 2;
    }

private:
    Glyph glyph_;
    int start_;
};

} // namespace glimm
