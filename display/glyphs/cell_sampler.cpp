#include "glyphs/cell_sampler.h"

#include <QImage>
#include <algorithm>
#include <cstring>
#include <vector>

namespace glimm {
namespace {

constexpr TColor channelByte(std::int64_t sum, std::int64_t count)
{
    return sum / count > SampleThreshold ? 0xFF : 0x64;
}

// The first pixel (row or column) of cell `cell` and the one past its last, for a raster
// `extent` pixels long: the last cell also takes whatever lies beyond the grid.
std::pair<std::int64_t, std::int64_t> cellSpan(int cell, int cells, int pitch, int extent)
{
    const std::int64_t first = std::min<std::int64_t>(extent, std::int64_t{cell} * pitch);
    const std::int64_t end =
        cell == cells - 1 ? extent : std::min<std::int64_t>(extent, first + pitch);
    return {first, end};
}

// Sums of the pixel rows of one band, kept per pixel column: red and blue share a word,
// red in its upper half and blue in its lower, and green has one of its own. Adding a
// row is then two masks and two additions a pixel with no dependency between columns,
// which the compiler turns into vector code. A half-word holds the sum of 257 bytes, so
// the band is taken at most 256 rows at a time.
class ColumnSums {
public:
    static constexpr int MostRows = 256;

    explicit ColumnSums(int width)
        : redBlue_(static_cast<std::size_t>(width))
        , green_(static_cast<std::size_t>(width))
    {
    }

    void reset()
    {
        std::fill(redBlue_.begin(), redBlue_.end(), 0);
        std::fill(green_.begin(), green_.end(), 0);
    }

    // Adds rows `line` and, when given, `next`: two rows a pass halve the traffic to
    // the sums.
    void addRows(const QRgb* __restrict line, const QRgb* __restrict next)
    {
        std::uint32_t* __restrict const redBlue = redBlue_.data();
        std::uint32_t* __restrict const green = green_.data();
        const std::size_t width = redBlue_.size();
        if (next == nullptr) {
            for (std::size_t x = 0; x < width; ++x) {
                redBlue[x] += line[x] & 0x00FF00FF;
                green[x] += line[x] & 0x0000FF00;
            }
            return;
        }
        for (std::size_t x = 0; x < width; ++x) {
            redBlue[x] += (line[x] & 0x00FF00FF) + (next[x] & 0x00FF00FF);
            green[x] += (line[x] & 0x0000FF00) + (next[x] & 0x0000FF00);
        }
    }

    // Adds the columns [first, end) to `sum`.
    void addTo(std::int64_t first, std::int64_t end, TRGBCollection& sum) const
    {
        std::uint64_t red = 0;
        std::uint64_t green = 0;
        std::uint64_t blue = 0;
        for (auto x = static_cast<std::size_t>(first); x < static_cast<std::size_t>(end); ++x) {
            red += redBlue_[x] >> 16;
            blue += redBlue_[x] & 0xFFFF;
            green += green_[x] >> 8;
        }
        sum.R += static_cast<std::int64_t>(red);
        sum.G += static_cast<std::int64_t>(green);
        sum.B += static_cast<std::int64_t>(blue);
    }

private:
    std::vector<std::uint32_t> redBlue_;
    std::vector<std::uint32_t> green_;
};

const QRgb* scanLine(const QImage& image, std::int64_t y)
{
    return reinterpret_cast<const QRgb*>(image.constScanLine(static_cast<int>(y)));
}

// `raster` in Format_RGB32, converted band by band: Qt converts a large image on its own
// pool of threads, which the sampler has no need of and which would bring threads into
// every host that samples, unseen by ThreadSanitizer. A band under 65,536 pixels is
// converted on the calling thread.
QImage toRgb32(const QImage& raster)
{
    if (raster.format() == QImage::Format_RGB32 || raster.format() == QImage::Format_ARGB32) {
        return raster;
    }
    QImage rgb(raster.size(), QImage::Format_RGB32);
    if (rgb.isNull()) {
        return rgb;
    }
    const int rowsPerBand = std::max(1, 0xFFFF / std::max(1, raster.width()));
    for (int top = 0; top < raster.height(); top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, raster.height() - top);
        const QImage band =
            raster.copy(0, top, raster.width(), rows).convertToFormat(QImage::Format_RGB32);
        for (int y = 0; y < rows; ++y) {
            std::memcpy(rgb.scanLine(top + y), band.constScanLine(y),
                        static_cast<std::size_t>(band.bytesPerLine()));
        }
    }
    return rgb;
}

} // namespace

TFontData SampleCells(const QImage& raster, int pitch)
{
    return SampleCells(raster, pitch, raster.rect(), 0);
}

TFontData SampleCells(const QImage& raster, int pitch, QRect area, QRgb ground)
{
    TFontData::Cells cells;
    cells.fill(DimCell);
    if (pitch <= 0 || raster.isNull()) {
        return TFontData(cells);
    }

    const QImage rgb = toRgb32(raster);
    const int width = rgb.width();
    const int height = rgb.height();
    area &= rgb.rect();
    // The part of a span of pixels [first, end) that lies in [low, high).
    const auto clip = [](std::pair<std::int64_t, std::int64_t> span, std::int64_t low,
                         std::int64_t high) {
        return std::pair{std::clamp(span.first, low, high), std::clamp(span.second, low, high)};
    };
    const std::int64_t areaLeft = area.left();
    const std::int64_t areaRight = area.left() + std::int64_t{area.width()};
    const std::int64_t areaTop = area.top();
    const std::int64_t areaBottom = area.top() + std::int64_t{area.height()};

    std::array<TRGBCollection, FontCols * FontRows> sums{};
    ColumnSums columnSums(area.width());

    // Band by band of pixel rows, one band a cell row: sum each pixel column down the
    // band, then each cell column's span across it. Only the area is read.
    for (int row = 0; row < FontRows && !area.isEmpty(); ++row) {
        const auto [top, bottom] =
            clip(cellSpan(row, FontRows, pitch, height), areaTop, areaBottom);
        for (std::int64_t y = top; y < bottom;) {
            const std::int64_t stop = std::min<std::int64_t>(bottom, y + ColumnSums::MostRows);
            columnSums.reset();
            for (; y + 1 < stop; y += 2) {
                columnSums.addRows(scanLine(rgb, y) + areaLeft, scanLine(rgb, y + 1) + areaLeft);
            }
            if (y < stop) {
                columnSums.addRows(scanLine(rgb, y++) + areaLeft, nullptr);
            }
            for (int column = 0; column < FontCols; ++column) {
                const auto [left, right] =
                    clip(cellSpan(column, FontCols, pitch, width), areaLeft, areaRight);
                columnSums.addTo(left - areaLeft, right - areaLeft, sums[column * FontRows + row]);
            }
        }
    }

    for (int column = 0; column < FontCols; ++column) {
        const auto columnSpan = cellSpan(column, FontCols, pitch, width);
        const auto [areaFirst, areaEnd] = clip(columnSpan, areaLeft, areaRight);
        for (int row = 0; row < FontRows; ++row) {
            const auto rowSpan = cellSpan(row, FontRows, pitch, height);
            const auto count =
                (columnSpan.second - columnSpan.first) * (rowSpan.second - rowSpan.first);
            if (count == 0) {
                continue;
            }
            const auto [areaTopRow, areaEndRow] = clip(rowSpan, areaTop, areaBottom);
            // The pixels outside the area are all ground.
            const std::int64_t ofGround = count - (areaEnd - areaFirst) * (areaEndRow - areaTopRow);
            const TRGBCollection& sum = sums[column * FontRows + row];
            cells[column * FontRows + row] =
                channelByte(sum.R + ofGround * qRed(ground), count) |
                channelByte(sum.G + ofGround * qGreen(ground), count) << 8 |
                channelByte(sum.B + ofGround * qBlue(ground), count) << 16;
        }
    }
    return TFontData(cells);
}

} // namespace glimm
