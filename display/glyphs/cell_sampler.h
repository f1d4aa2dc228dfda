#pragma once

#include <glimm/cell_matrix.h>

#include <QRect>
#include <QRgb>
#include <cstdint>

class QImage;

namespace glimm {

// The channel sums of the pixels that fall into one cell while a raster is sampled.
struct TRGBCollection {
    std::int64_t R = 0;
    std::int64_t G = 0;
    std::int64_t B = 0;
};

// A cell is lit only when the average of every one of its three channels exceeds this.
inline constexpr int SampleThreshold = 150;

// Reduces a rendered glyph to its cell matrix.
//
// `pitch` is the side of one cell in pixels. The pixel at (x, y) belongs to cell
// (min(FontCols - 1, x / pitch), min(FontRows - 1, y / pitch)): a raster larger than the
// grid folds its surplus pixels into the last cell column and row. Each cell takes the
// per-channel average of its pixels; a channel above SampleThreshold becomes 0xFF and any
// other 0x64, so only a cell bright in all three channels equals LitCell. A cell that
// no pixel reaches holds DimCell.
//
// The raster may have any format; it is read as 8-bit red, green and blue. A pitch of 0
// or less cannot place a pixel in any cell, so every cell is DimCell.
//
// One pass over the raster, band by band of pixel rows. Besides the per-cell sums, the
// scratch state is one row of per-column sums: it never grows with the raster's height.
TFontData SampleCells(const QImage& raster, int pitch);

// The same, for a raster known to hold `ground` everywhere outside `area`: only the area is
// read, and each cell counts its pixels outside it as ground. A rendered glyph's ink covers
// a fraction of its raster, so this reads a fraction of the pixels.
TFontData SampleCells(const QImage& raster, int pitch, QRect area, QRgb ground);

} // namespace glimm
