#include "glyph_renderer.h"

#include <glimm/board_colours.h>
#include <glimm/ui_font.h>

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>

namespace glimm {
QFont GlyphRenderer::fontForCellHeight(int cellHeight)
{
    QFont font = UiFont();
    font.setWeight(QFont::Bold);
    const auto cellAt = [&font](int pixelSize) {
        font.setPixelSize(pixelSize);
        return QFontMetrics(font).height();
    };
    // Qt sizes a font by its em, not its cell: scale the em by the measured cell, then
    // step to the largest size whose cell still fits.
    const int cellAtHeight = std::max(1, cellAt(std::max(1, cellHeight)));
    int pixelSize =
        static_cast<int>(std::max<qint64>(1, qint64{cellHeight} * cellHeight / cellAtHeight));
    while (pixelSize > 1 && cellAt(pixelSize) > cellHeight) {
        --pixelSize;
    }
    while (cellAt(pixelSize + 1) <= cellHeight) {
        ++pixelSize;
    }
    font.setPixelSize(pixelSize);
    return font;
}

GlyphRenderer::GlyphRenderer(int side)
    : raster_(std::max(1, side), std::max(1, side), QImage::Format_RGB32)
    , font_(fontForCellHeight(raster_.height()))
    , metrics_(font_)
{
    raster_.fill(BoardGrey);
}

const QImage& GlyphRenderer::render(char16_t codeUnit)
{
    // The glyph as an outline: the cell's top-left corner sits at the raster's, so the
    // baseline is one ascent below. Its bounds are exactly where the ink can go.
    QPainterPath glyph;
    glyph.addText(QPointF(0, metrics_.ascent()), font_, QString(QChar{codeUnit}));

    QPainter painter(&raster_);
    // Only where the last glyph left ink needs the ground again: on a tall marquee that
    // is a fraction of a raster of a million pixels, rendered once for every new glyph.
    painter.fillRect(inked_, QColor::fromRgb(BoardGrey));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(glyph, QColor::fromRgb(BoardWhite));
    // One pixel more all round for the edge smoothing.
    inked_ = glyph.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1) & raster_.rect();
    return raster_;
}

} // namespace glimm
