#pragma once

#include <glimm/cell_matrix.h>

#include <cstdint>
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
// columns each, rather than being cut.
//
// Copies share one shape, so a glyph is a single pointer: the run holds millions of them.
class Glyph {
public:
    Glyph() = default;
    // A code unit's glyph; implicit, since that is what most glyphs are.
    Glyph(TFontData cells); // NOLINT(google-explicit-constructor)
    // `pieces` left to right, at least one; `advance` in run columns, or -1 to be spaced
    // by its ink.
    Glyph(std::vector<TFontData> pieces, int advance);

    // Whether both are one glyph, made once: every record of a cached code unit is.
    bool sharesShapeWith(const Glyph& other) const noexcept
    {
        return shape_ && shape_ == other.shape_;
    }

    // Whether it holds no matrix: a glyph still to be rendered.
    bool isNull() const noexcept { return !shape_; }

    // The first FontCols columns; a null matrix for a null glyph.
    const TFontData& cells() const noexcept;
    int pieceCount() const noexcept
    {
        return !shape_ ? 0 : 1 + (shape_->rest ? static_cast<int>(shape_->rest->size()) : 0);
    }
    // Columns FontCols × index onwards.
    const TFontData& piece(int index) const
    {
        return index == 0 ? shape_->first : (*shape_->rest)[static_cast<std::size_t>(index) - 1];
    }

    // The shaped advance it stands at, or -1 when it is spaced by its ink.
    int advance() const noexcept { return shape_ ? shape_->advance : -1; }

    // Run columns from its first to the next glyph's first.
    int columns() const noexcept { return shape_ ? shape_->columns : FontCols / 2 + 1; }
    // The last column, counted from its first, that it may light: never less than
    // columns() - 1, so that a glyph leaves the board only once all of it has.
    int reach() const noexcept { return shape_ ? shape_->reach : FontCols / 2; }

private:
    // Kept small: every cached code unit has one beside its matrix.
    struct Shape {
        TFontData first;
        // Only for a cluster wider than one matrix.
        std::unique_ptr<const std::vector<TFontData>> rest;
        std::int16_t advance;
        // Worked out once, since every step asks them of the glyphs about to leave.
        std::int16_t columns;
        std::int16_t reach;
    };
    std::shared_ptr<const Shape> shape_;
};

} // namespace glimm
