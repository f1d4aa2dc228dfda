#include "glyphs/colour_bitmaps.h"

#include <QByteArray>
#include <QtEndian>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

namespace glimm {
namespace {

// A face's colour bitmap tables: where each glyph's picture is (CBLC), and the pictures.
struct Tables {
    QByteArray locations;
    QByteArray pictures;
};

// Read once a face: Qt copies a whole table each time it is asked, and a colour face's
// pictures are megabytes. Two installed files may give one family and style (an old and a
// new version of a face, one per folder): a face is known by its names and its header,
// whose checksum and dates are the file's own.
std::shared_ptr<const Tables> tablesOf(const QRawFont& face)
{
    static std::mutex guard;
    static std::map<QByteArray, std::shared_ptr<const Tables>> faces;
    const QByteArray name =
        (face.familyName() + u'\n' + face.styleName() + u'\n').toUtf8() + face.fontTable("head");
    {
        const std::lock_guard lock(guard);
        const auto known = faces.find(name);
        if (known != faces.end()) {
            return known->second;
        }
    }
    auto tables =
        std::make_shared<const Tables>(Tables{face.fontTable("CBLC"), face.fontTable("CBDT")});
    const std::lock_guard lock(guard);
    return faces.emplace(name, std::move(tables)).first->second;
}

// Big-endian numbers read from a table, nothing past its end: a face's tables are read as
// they come, whatever they hold.
class Reader {
public:
    explicit Reader(const QByteArray& bytes)
        : bytes_(bytes)
    {
    }

    bool has(qint64 at, qint64 length) const
    {
        return at >= 0 && length >= 0 && at <= bytes_.size() && length <= bytes_.size() - at;
    }
    std::optional<quint32> u32(qint64 at) const
    {
        return has(at, 4) ? std::optional(qFromBigEndian<quint32>(bytes_.constData() + at))
                          : std::nullopt;
    }
    std::optional<quint16> u16(qint64 at) const
    {
        return has(at, 2) ? std::optional(qFromBigEndian<quint16>(bytes_.constData() + at))
                          : std::nullopt;
    }
    std::optional<quint8> u8(qint64 at) const
    {
        return has(at, 1) ? std::optional(static_cast<quint8>(bytes_.at(at))) : std::nullopt;
    }
    QByteArrayView view(qint64 at, qint64 length) const
    {
        return has(at, length) ? QByteArrayView(bytes_).sliced(at, length) : QByteArrayView();
    }

private:
    const QByteArray& bytes_;
};

// Where a glyph's picture lies in the pictures table, and in which of its formats.
struct Location {
    qint64 offset = 0;
    qint64 length = 0;
    quint16 imageFormat = 0;
};

// The glyph's place in one index subtable (at `subtable`) covering glyphs from `first`.
std::optional<Location> locateIn(const Reader& index, qint64 subtable, quint32 first, quint32 glyph)
{
    const auto indexFormat = index.u16(subtable);
    const auto imageFormat = index.u16(subtable + 2);
    const auto dataOffset = index.u32(subtable + 4);
    if (!indexFormat || !imageFormat || !dataOffset) {
        return std::nullopt;
    }
    const qint64 k = glyph - first;
    const qint64 offsets = subtable + 8;
    // Offsets as wide as their products, so that none wraps round.
    const auto at = [&](std::optional<qint64> from,
                        std::optional<qint64> to) -> std::optional<Location> {
        if (!from || !to || *to < *from) {
            return std::nullopt;
        }
        return Location{qint64{*dataOffset} + *from, *to - *from, *imageFormat};
    };
    switch (*indexFormat) {
    case 1:
        return at(index.u32(offsets + k * 4), index.u32(offsets + (k + 1) * 4));
    case 3: {
        const auto from = index.u16(offsets + k * 2);
        const auto to = index.u16(offsets + (k + 1) * 2);
        return from && to ? at(*from, *to) : std::nullopt;
    }
    case 2: {
        const auto size = index.u32(offsets);
        return size ? at(k * *size, (k + 1) * *size) : std::nullopt;
    }
    case 4: {
        // Pairs of glyph and offset, one more than there are glyphs.
        const auto count = index.u32(offsets);
        for (qint64 i = 0; count && i < qint64{*count}; ++i) {
            const qint64 pair = offsets + 4 + i * 4;
            if (index.u16(pair) == glyph) {
                const auto from = index.u16(pair + 2);
                const auto to = index.u16(pair + 6);
                return from && to ? at(*from, *to) : std::nullopt;
            }
            if (!index.has(pair, 4)) {
                break;
            }
        }
        return std::nullopt;
    }
    case 5: {
        const auto size = index.u32(offsets);
        const auto count = index.u32(offsets + 12);
        for (qint64 i = 0; size && count && i < qint64{*count}; ++i) {
            const auto id = index.u16(offsets + 16 + i * 2);
            if (!id) {
                break;
            }
            if (*id == glyph) {
                return at(i * *size, (i + 1) * *size);
            }
        }
        return std::nullopt;
    }
    default:
        return std::nullopt;
    }
}

// The glyph's place at the largest size the face has it.
std::optional<Location> locate(const Reader& index, quint32 glyph)
{
    const auto sizes = index.u32(4);
    std::optional<Location> best;
    int bestSize = -1;
    for (qint64 i = 0; sizes && i < qint64{*sizes}; ++i) {
        const qint64 record = 8 + i * 48;
        const auto arrayOffset = index.u32(record);
        const auto subtables = index.u32(record + 8);
        const auto start = index.u16(record + 40);
        const auto end = index.u16(record + 42);
        const auto size = index.u8(record + 45);
        if (!arrayOffset || !subtables || !start || !end || !size) {
            break;
        }
        if (glyph < *start || glyph > *end || int{*size} <= bestSize) {
            continue;
        }
        for (qint64 j = 0; j < qint64{*subtables}; ++j) {
            const qint64 entry = qint64{*arrayOffset} + j * 8;
            const auto first = index.u16(entry);
            const auto last = index.u16(entry + 2);
            const auto offset = index.u32(entry + 4);
            if (!first || !last || !offset) {
                break;
            }
            if (glyph < *first || glyph > *last) {
                continue;
            }
            if (auto found = locateIn(index, qint64{*arrayOffset} + *offset, *first, glyph)) {
                best = found;
                bestSize = *size;
            }
            break;
        }
    }
    return best;
}

// No emoji picture comes near this; a larger one is not what it says it is.
constexpr qint64 LargestPicture = 4 << 20;

QImage pictureAt(const Reader& pictures, const Location& where)
{
    // Formats 17, 18 and 19: metrics (small, big or none), the PNG's length, the PNG.
    qint64 lengthAt = 0;
    switch (where.imageFormat) {
    case 17:
        lengthAt = where.offset + 5;
        break;
    case 18:
        lengthAt = where.offset + 8;
        break;
    case 19:
        lengthAt = where.offset;
        break;
    default:
        return {};
    }
    const auto length = pictures.u32(lengthAt);
    if (!length || *length > LargestPicture ||
        lengthAt + 4 + *length > where.offset + where.length) {
        return {};
    }
    const QByteArrayView png = pictures.view(lengthAt + 4, *length);
    if (png.isEmpty()) {
        return {};
    }
    QImage image;
    if (!image.loadFromData(png, "PNG") || image.width() > 1024 || image.height() > 1024) {
        return {};
    }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace

QImage ColourBitmapOf(const QRawFont& face, quint32 glyphIndex)
{
    const std::shared_ptr<const Tables> tables = tablesOf(face);
    const Reader index(tables->locations);
    const std::optional<Location> where = locate(index, glyphIndex);
    return where ? pictureAt(Reader(tables->pictures), *where) : QImage();
}

} // namespace glimm
