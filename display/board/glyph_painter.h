#pragma once

#include "glyphs/glyph_record.h"

#include <QImage>
#include <QRgb>

namespace glimm {

// The format of a frame on `ground`: RGB32 when the ground is opaque, and premultiplied
// ARGB, which Qt composes fastest, when it has alpha. Lit cells, always opaque, are written
// the same into either.
QImage::Format frameFormatFor(QRgb ground);

// How lit cells look: squares of one colour that touch, or round lamps with a dark rim
// on the ground, each drawn once at the pitch and copied into every lit cell.
class LitCells {
public:
    // Squares of `colour`.
    explicit LitCells(QRgb colour)
        : colour_(colour)
    {
    }
    // Lamps of `colour` on `ground` (which may have alpha), `pitch` pixels a side, in the
    // format of a frame with that ground; squares below MinDotPitch,
    // where a lamp of a few pixels is no rounder than a square.
    static LitCells dots(QRgb colour, QRgb ground, int pitch);

    static constexpr int MinDotPitch = 4;

    // Paints the lit cells of `area`, a stretch of whole cells, where it lies inside
    // `frame`.
    void paint(QImage& frame, QRect area, int pitch) const;

private:
    QRgb colour_;
    // One lit cell, when lit cells are lamps.
    QImage lamp_;
};

// Paints the lit cells of one glyph that fall inside the frame. `lastColumn` is the last
// run column whose edge lies inside the frame; `pitch` is the side of a cell in pixels.
// A board that moves right counts run columns from its right edge, and its glyphs come on
// from the left: a glyph's last column leads there.
void drawGlyph(QImage& frame, const TFontClass& record, int lastColumn, int pitch,
               const LitCells& lit, bool movesRight);

} // namespace glimm
