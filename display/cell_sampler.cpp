#include "cell_sampler.h"

#include <QImage>
#include <algorithm>

namespace glimm {
namespace {

constexpr TColor channelByte(std::int64_t sum, int count)
{
    return sum / count > SampleThreshold ? 0xFF : 0x64;
}

// Adds the channels of the pixels in [begin, end) to `sum`.
//
// Red and blue are summed together in one word, red in its upper half and blue in its
// lower, and green apart: two masks and two additions a pixel, which the compiler turns
// into vector code. A half-word holds the sum of 257 bytes, so the span is taken at most
// 256 pixels at a time.
void addSpan(const QRgb* begin, const QRgb* end, TRGBCollection& sum)
{
    constexpr std::ptrdiff_t Chunk = 256;
    while (begin < end) {
        const QRgb* const stop = begin + std::min(Chunk, end - begin);
        std::uint32_t redBlue = 0;
        std::uint32_t green = 0;
        for (const QRgb* pixel = begin; pixel < stop; ++pixel) {
            redBlue += *pixel & 0x00FF00FF;
            green += *pixel & 0x0000FF00;
        }
        sum.R += redBlue >> 16;
        sum.G += green >> 8;
        sum.B += redBlue & 0xFFFF;
        begin = stop;
    }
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
            addSpan(line + first, line + end, sums[column * FontRows + row]);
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
