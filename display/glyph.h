#pragma once

#include <glimm/cell_matrix.h>

#include <memory>
#include <vector>

namespace glimm {

// One glyph as the run holds it: the cell matrix of a code unit, or of a grapheme cluster
// shaped in its word, and the run columns it takes.
//
// A glyph is spaced by its ink, as every code unit always was: it takes its rightmost lit
// column + 1 columns (FontCols / 2 + 1 when it has none right of column 0). A cluster of
// a joining or Indic script takes its shaped advance instead, so that its word stays
// joined. A cluster wider than one matrix goes on in further matrices of FontCols
// columns each, rather than being cut. Copies share the matrices.
class Glyph {
public:
    Glyph() = default;
    // A code unit's glyph; implicit, since that is what most glyphs are.
    Glyph(TFontData cells); // NOLINT(google-explicit-constructor)
    // `pieces` left to right, at least one; `advance` in run columns, or -1 to be spaced
    // by its ink.
    Glyph(std::vector<TFontData> pieces, int advance);

    // Whether it holds no matrix: a glyph still to be rendered.
    bool isNull() const noexcept { return first_.isNull(); }

    // The first FontCols columns.
    const TFontData& cells() const noexcept { return first_; }
    int pieceCount() const noexcept
    {
        return 1 + (rest_ ? static_cast<int>(rest_->size()) : 0);
    }
    // Columns FontCols × index onwards.
    const TFontData& piece(int index) const { return index == 0 ? first_ : (*rest_)[index - 1]; }

    // The shaped advance it stands at, or -1 when it is spaced by its ink.
    int advance() const noexcept { return advance_; }

    // Run columns from its first to the next glyph's first.
    int columns() const noexcept;
    // The last column, counted from its first, that it may light: never less than
    // columns() - 1, so that a glyph leaves the board only once all of it has.
    int reach() const noexcept;

private:
    TFontData first_;
    std::shared_ptr<const std::vector<TFontData>> rest_;
    int advance_ = -1;
    // The rightmost lit column over every piece, or -1.
    int ink_ = -1;
};

} // namespace glimm
