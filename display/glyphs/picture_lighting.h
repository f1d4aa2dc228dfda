#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>

namespace glimm {

// Lights the cells (squares of `pitch` pixels from the raster's corner) that a colour
// picture covers, from what a reader sees in it rather than from its outline alone: each
// cell at least half covered is lit as brightly as the picture is there, by an ordered
// dither (a white cell always, a dark one seldom), and the cells along the picture's edge
// always, so that a dark picture keeps its shape. Flags of other colours, skin tones and a
// face's features come out apart; a keycap's bright digit stands in its darker key.
//
// `cover` is the picture's coverage (alpha, any format with alpha) with its top-left corner
// at `corner` on `raster`; `colours` its colours at any size, scaled to the coverage's; a
// null `colours` lights every covered cell. Returns the cells it lit, within the raster.
QRect LightPicture(QImage& raster, int pitch, const QImage& cover, const QImage& colours,
                   QPoint corner);

} // namespace glimm
