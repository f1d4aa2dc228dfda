#include "glyph_renderer.h"

#include "board_colours.h"
#include "ui_font.h"

#include <QFontMetrics>
#include <QPainter>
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
    , ascent_(QFontMetrics(font_).ascent())
{
}

const QImage& GlyphRenderer::render(char16_t codeUnit)
{
    raster_.fill(BoardGrey);
    QPainter painter(&raster_);
    painter.setFont(font_);
    painter.setPen(QColor::fromRgb(BoardWhite));
    // The cell's top-left corner sits at the raster's; the baseline is one ascent below.
    painter.drawText(QPoint(0, ascent_), QString(QChar(codeUnit)));
    return raster_;
}

} // namespace glimm
