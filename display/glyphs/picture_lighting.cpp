#include "glyphs/picture_lighting.h"

#include <glimm/board_colours.h>

#include <QPainter>
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace glimm {
namespace {

// An ordered dither's thresholds, a 4 × 4 tile of cells: a brightness lights the cells whose
// threshold lies below it, spread evenly over the tile.
constexpr int Dither[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};

// What a cell of the picture holds: how much of it the picture covers, and how bright the
// picture is there (0 to 255), from the colours' luma.
struct Seen {
    double coverage = 0;
    double brightness = 0;
};

// `image` in `format`, converted a row at a time: Qt converts a large image on threads of its
// own pool, beside the worker that asked, and hands the rows over with locks that
// ThreadSanitizer cannot see. A row is converted on this thread.
QImage convertedByRows(const QImage& image, QImage::Format format)
{
    if (image.isNull() || image.format() == format) {
        return image;
    }
    QImage converted(image.size(), format);
    if (converted.isNull()) {
        throw std::bad_alloc();
    }
    for (int y = 0; y < image.height(); ++y) {
        const QImage row = image.copy(0, y, image.width(), 1).convertToFormat(format);
        std::memcpy(
            converted.scanLine(y), row.constScanLine(0),
            static_cast<std::size_t>(std::min(row.bytesPerLine(), converted.bytesPerLine())));
    }
    return converted;
}

} // namespace

QRect LightPicture(QImage& raster, int pitch, const QImage& cover, const QImage& colours,
                   QPoint corner)
{
    const QRect area = QRect(corner, cover.size()) & raster.rect();
    if (area.isEmpty() || pitch < 1) {
        return {};
    }
    const QImage coverage = convertedByRows(cover, QImage::Format_Alpha8);
    const QImage colour = convertedByRows(colours, QImage::Format_ARGB32_Premultiplied);
    const int left = area.left() / pitch;
    const int top = area.top() / pitch;
    const int columns = area.right() / pitch - left + 1;
    const int rows = area.bottom() / pitch - top + 1;
    std::vector<Seen> cells(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
    const auto cellAt = [&](int column, int row) -> Seen& {
        return cells[static_cast<std::size_t>(row) * static_cast<std::size_t>(columns) +
                     static_cast<std::size_t>(column)];
    };
    for (int y = area.top(); y <= area.bottom(); ++y) {
        const uchar* alphas = coverage.constScanLine(y - corner.y());
        const QRgb* colourLine = nullptr;
        if (!colour.isNull()) {
            const int colourY = (y - corner.y()) * colour.height() / coverage.height();
            colourLine = reinterpret_cast<const QRgb*>(colour.constScanLine(colourY));
        }
        for (int x = area.left(); x <= area.right(); ++x) {
            const int alpha = alphas[x - corner.x()];
            if (alpha == 0) {
                continue;
            }
            double brightness = 255;
            if (colourLine != nullptr) {
                const QRgb pixel = colourLine[(x - corner.x()) * colour.width() / coverage.width()];
                const int opacity = qAlpha(pixel);
                // Premultiplied: the luma of the colour itself, whatever its opacity.
                brightness =
                    opacity == 0
                        ? 0
                        : (0.299 * qRed(pixel) + 0.587 * qGreen(pixel) + 0.114 * qBlue(pixel)) *
                              255.0 / opacity;
            }
            Seen& seen = cellAt(x / pitch - left, y / pitch - top);
            seen.coverage += alpha;
            seen.brightness += brightness * alpha;
        }
    }
    const double full = 255.0 * pitch * pitch;
    const auto covered = [&](int column, int row) {
        return column >= 0 && row >= 0 && column < columns && row < rows &&
               cellAt(column, row).coverage >= full / 2;
    };
    QRect lit;
    QPainter painter(&raster);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            if (!covered(column, row)) {
                continue;
            }
            const Seen& seen = cellAt(column, row);
            const double brightness = seen.brightness / seen.coverage;
            const bool edge = !covered(column - 1, row) || !covered(column + 1, row) ||
                              !covered(column, row - 1) || !covered(column, row + 1);
            const int boardColumn = left + column;
            const int boardRow = top + row;
            const double threshold = (Dither[boardRow % 4][boardColumn % 4] + 0.5) * 16;
            if (!edge && brightness < threshold) {
                continue;
            }
            const QRect cell =
                QRect(boardColumn * pitch, boardRow * pitch, pitch, pitch) & raster.rect();
            painter.fillRect(cell, QColor::fromRgb(BoardWhite));
            lit |= cell;
        }
    }
    return lit;
}

} // namespace glimm
