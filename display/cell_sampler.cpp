#include "cell_sampler.h"

#include <QImage>
#include <algorithm>

namespace glimm {
namespace {

constexpr TColor channelByte(std::int64_t sum, int count)
{
    return sum / count > SampleThreshold ? 0xFF : 0x64;
}

} // namespace

TFontData SampleCells(const QImage& raster, int pitch)
{
    TFontData::Cells cells;
    cells.fill(DimCell);
    if (pitch <= 0 || raster.isNull()) {
        return TFontData(cells);
    }

    const QImage rgb =
        raster.format() == QImage::Format_RGB32 || raster.format() == QImage::Format_ARGB32
            ? raster
            : raster.convertToFormat(QImage::Format_RGB32);
    const int width = rgb.width();
    const int height = rgb.height();

    std::array<TRGBCollection, FontCols * FontRows> sums{};
    std::array<int, FontCols * FontRows> counts{};

    for (int y = 0; y < height; ++y) {
        const int row = std::min(FontRows - 1, y / pitch);
        const auto* line = reinterpret_cast<const QRgb*>(rgb.constScanLine(y));
        // Walk the row cell by cell: each cell column is one contiguous span of pixels,
        // the last one taking whatever lies beyond the grid.
        for (int column = 0; column < FontCols; ++column) {
            const std::int64_t first = std::int64_t{column} * pitch;
            if (first >= width) {
                break;
            }
            const std::int64_t end =
                column == FontCols - 1 ? width : std::min<std::int64_t>(width, first + pitch);
            // A span is at most one raster row wide: 32-bit sums cannot overflow.
            std::uint32_t red = 0;
            std::uint32_t green = 0;
            std::uint32_t blue = 0;
            for (std::int64_t x = first; x < end; ++x) {
                const QRgb pixel = line[x];
                red += (pixel >> 16) & 0xFF;
                green += (pixel >> 8) & 0xFF;
                blue += pixel & 0xFF;
            }
            TRGBCollection& sum = sums[column * FontRows + row];
            sum.R += red;
            sum.G += green;
            sum.B += blue;
            counts[column * FontRows + row] += static_cast<int>(end - first);
        }
    }

    for (int cell = 0; cell < FontCols * FontRows; ++cell) {
        const int count = counts[cell];
        if (count == 0) {
            continue;
        }
        const TRGBCollection& sum = sums[cell];
        cells[cell] = channelByte(sum.R, count) | channelByte(sum.G, count) << 8 |
                      channelByte(sum.B, count) << 16;
    }
    return TFontData(cells);
}

} // namespace glimm
