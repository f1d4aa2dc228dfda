#include "glyph_renderer.h"

#include <glimm/board_colours.h>
#include <glimm/ui_font.h>

#include "font_warning_filter.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <algorithm>
#include <limits>
#include <new>

namespace glimm {
int GlyphPitchFor(int height)
{
    return std::clamp(height / FontRows, 0, MaxGlyphPitch);
}

QFont GlyphRenderer::fontForCellHeight(int cellHeight)
{
    QFont font = UiFont();
    font.setWeight(QFont::Bold);
    // A face's cell grows with its pixel size, until Qt's metrics overflow at huge sizes
    // and the cell reads as negative: only a positive cell up to the height fits.
    const auto fits = [&font, cellHeight](int pixelSize) {
        font.setPixelSize(pixelSize);
        const int cell = QFontMetrics(font).height();
        return cell > 0 && cell <= cellHeight;
    };
    // Qt sizes a font by its em, not its cell; no face has a cell less than half its em.
    // Bisect for the largest size that fits: `fitting` always fits, `tooLarge` never.
    int fitting = 1;
    int tooLarge = static_cast<int>(
        std::min<qint64>(qint64{std::max(cellHeight, 1)} * 2 + 1, std::numeric_limits<int>::max()));
    while (tooLarge - fitting > 1) {
        const int middle = fitting + (tooLarge - fitting) / 2;
        (fits(middle) ? fitting : tooLarge) = middle;
    }
    font.setPixelSize(fitting);
    return font;
}

GlyphRenderer::GlyphRenderer(int side)
    : raster_(std::max(1, side), std::max(1, side), QImage::Format_RGB32)
    , font_(fontForCellHeight(raster_.height()))
    , metrics_(font_)
{
    // QImage reports a failed allocation by being null, not by throwing.
    if (raster_.isNull()) {
        throw std::bad_alloc();
    }
    filterFontWarnings();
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
