#include "glyph_renderer.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>

namespace glimm {
namespace {

// Greys of the rendered character; the marquee's own ground is drawn with the same grey.
constexpr QRgb RasterGround = 0xFF808080;
constexpr QRgb RasterInk = 0xFFFFFFFF;

QFont signBoardFace() {
    static const bool substituted = [] {
        QFont::insertSubstitutions(QStringLiteral("Segoe UI"),
                                   {QStringLiteral("Open Sans"), QStringLiteral("Noto Sans"),
                                    QStringLiteral("DejaVu Sans")});
        return true;
    }();
    Q_UNUSED(substituted);
    QFont font(QStringLiteral("Segoe UI"));
    font.setWeight(QFont::Bold);
    return font;
}

} // namespace

QFont GlyphRenderer::fontForCellHeight(int cellHeight) {
    QFont font = signBoardFace();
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
    , ascent_(QFontMetrics(font_).ascent()) {}

const QImage& GlyphRenderer::render(char16_t codeUnit) {
    raster_.fill(RasterGround);
    QPainter painter(&raster_);
    painter.setFont(font_);
    painter.setPen(QColor::fromRgb(RasterInk));
    // The cell's top-left corner sits at the raster's; the baseline is one ascent below.
    painter.drawText(QPoint(0, ascent_), QString(QChar(codeUnit)));
    return raster_;
}

} // namespace glimm
