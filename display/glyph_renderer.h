#pragma once

#include <glimm/cell_matrix.h>

#include <QFont>
#include <QFontMetrics>
#include <QImage>

namespace glimm {

// The largest pitch, in pixels a cell, that glyphs are rendered at, so the largest
// glyph raster is FontRows × MaxGlyphPitch = 4,096 pixels a side (64 MiB). Qt renders
// faces correctly far beyond that (its metrics overflow only past a 20,000-pixel cell),
// and 32 × 32 cells sampled from a larger raster would not differ in any way that shows.
inline constexpr int MaxGlyphPitch = 128;

// The pitch glyphs are rendered and sampled at for a board `height` device pixels high:
// its cell pitch, but at most MaxGlyphPitch; 0 when the board is lower than FontRows.
int GlyphPitchFor(int height);

// Renders single UTF-16 code units the way the sign board shows them: bold, white on
// grey, in a square raster whose side is the height of the font's character cell.
//
// The face is UiFont(). Every code unit is drawn alone, line breaks and lone surrogates
// included: whatever the text layout makes of it becomes the glyph.
class GlyphRenderer {
public:
    // `side` in device pixels; at least 1. Throws std::bad_alloc when the raster cannot
    // be had, so that no glyph is ever sampled from a raster that was not drawn.
    explicit GlyphRenderer(int side);

    // The side of the square raster, in pixels.
    int side() const noexcept { return raster_.height(); }

    // The raster of `codeUnit`, valid until the next call.
    const QImage& render(char16_t codeUnit);

    // The cell matrix of `codeUnit`: rendered, then sampled with the pitch side / FontRows,
    // reading only where the ink may be. The same cells as sampling the whole raster.
    TFontData glyph(char16_t codeUnit);

    // The bold sign-board font whose character cell (ascent plus descent) is `cellHeight`
    // pixels high, or as close below it as the face allows. Any height gives an answer
    // after a bounded number of font look-ups, however large it is.
    static QFont fontForCellHeight(int cellHeight);

private:
    QImage raster_;
    QFont font_;
    QFontMetrics metrics_;
    // Where the last rendering may have left ink; the rest of the raster is ground.
    QRect inked_;
};

} // namespace glimm
