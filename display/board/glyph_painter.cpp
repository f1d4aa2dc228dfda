#include "board/glyph_painter.h"

#include <glimm/board_colours.h>

#include <QPainter>
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace glimm {
namespace {

// Paints `area` (in pixels) in `colour` where it lies inside `frame`. Written straight into
// the frame: a frame has hundreds of such rectangles, too small to be worth a QPainter call.
// The first row is filled pixel by pixel and copied into the rest: memcpy runs at the
// memory's speed, where a fill with a colour known only at run time does not.
void fillCells(QImage& frame, QRect area, QRgb colour)
{
    area &= frame.rect();
    if (area.isEmpty()) {
        return;
    }
    uchar* const bits = frame.bits();
    const qsizetype stride = frame.bytesPerLine();
    auto* const first = reinterpret_cast<QRgb*>(bits + area.top() * stride) + area.left();
    std::fill_n(first, area.width(), colour);
    const auto rowBytes = static_cast<std::size_t>(area.width()) * sizeof(QRgb);
    for (int y = area.top() + 1; y <= area.bottom(); ++y) {
        std::memcpy(reinterpret_cast<QRgb*>(bits + y * stride) + area.left(), first, rowBytes);
    }
}

// Copies `lamp` into the cell at `corner`, as much of it as lies inside `frame`.
void copyLamp(QImage& frame, QPoint corner, const QImage& lamp)
{
    const QRect area = QRect(corner, lamp.size()) & frame.rect();
    if (area.isEmpty()) {
        return;
    }
    const auto rowBytes = static_cast<std::size_t>(area.width()) * sizeof(QRgb);
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const auto* from = reinterpret_cast<const QRgb*>(lamp.constScanLine(y - corner.y())) +
                           (area.left() - corner.x());
        std::memcpy(reinterpret_cast<QRgb*>(frame.scanLine(y)) + area.left(), from, rowBytes);
    }
}

} // namespace

QImage::Format frameFormatFor(QRgb ground)
{
    return qAlpha(ground) == 255 ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied;
}

LitCells LitCells::dots(QRgb colour, QRgb ground, int pitch)
{
    LitCells cells(colour);
    if (pitch < MinDotPitch) {
        return cells;
    }
    // In the frame's own format, so that a lamp is copied into it as it stands: the ground
    // between lamps keeps its alpha.
    QImage lamp(pitch, pitch, frameFormatFor(ground));
    lamp.fill(qPremultiply(ground));
    // Crisp, in three colours: cells stay sharp at any size, and a frame of lamps can be
    // written with a palette. A sliver of ground between lamps, and a rim a tenth of the
    // lamp wide.
    QPainter painter(&lamp);
    const int rim = std::max(1, pitch / 10);
    const int margin = pitch / 16;
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgb(LampRimColor(colour)));
    const QRect outer = QRect(0, 0, pitch, pitch).adjusted(margin, margin, -margin, -margin);
    painter.drawEllipse(outer);
    painter.setBrush(QColor::fromRgb(colour));
    painter.drawEllipse(outer.adjusted(rim, rim, -rim, -rim));
    painter.end();
    cells.lamp_ = std::move(lamp);
    return cells;
}

void LitCells::paint(QImage& frame, QRect area, int pitch) const
{
    if (lamp_.isNull()) {
        fillCells(frame, area, colour_);
        return;
    }
    for (int y = area.top(); y < area.top() + area.height(); y += pitch) {
        copyLamp(frame, {area.left(), y}, lamp_);
    }
}

void drawGlyph(QImage& frame, const TFontClass& record, int lastColumn, int pitch,
               const LitCells& lit, bool movesRight)
{
    const Glyph& glyph = record.glyph();
    const int lastOwnColumn = glyph.columns() - 1;
    for (int piece = 0; piece < glyph.pieceCount(); ++piece) {
        const TFontData& cells = glyph.piece(piece);
        for (int column = 0; column < FontCols; ++column) {
            const int glyphColumn = piece * FontCols + column;
            const int runColumn =
                record.Start() + (movesRight ? lastOwnColumn - glyphColumn : glyphColumn);
            if (runColumn < 0 || runColumn > lastColumn) {
                continue;
            }
            const int x = movesRight ? frame.width() - (runColumn + 1) * pitch : runColumn * pitch;
            // One stretch of lit cells at a time. Wider than a RowMask, so that shifting
            // out all FontRows bits stays defined.
            std::uint64_t rows = cells.litRows(column);
            int top = 0;
            while (rows != 0) {
                const int gap = std::countr_zero(rows);
                top += gap;
                rows >>= gap;
                const int length = std::countr_one(rows);
                lit.paint(frame, QRect(x, top * pitch, pitch, length * pitch), pitch);
                top += length;
                rows >>= length;
            }
        }
    }
}

} // namespace glimm
