#include "glyphs/colour_bitmaps.h"

#include "glyphs/harfbuzz_tables.h"

#include <QByteArray>
#include <hb-ot.h>
#include <hb.h>
#include <map>
#include <memory>
#include <mutex>

namespace glimm {
namespace {

// A HarfBuzz font over a face's own tables, made once a face and kept: a colour face's
// pictures are megabytes. Two installed files may give one family and style (an old and
// a new version of a face, one per folder): a face is known by its names and its header,
// whose checksum and dates are the file's own.
hb_font_t* fontOf(const QRawFont& face)
{
    struct Font {
        Font(const QRawFont& face)
        {
            hb_face_t* tables = HarfBuzzFaceOf(face);
            // No size: HarfBuzz then gives each glyph's picture at the largest size the
            // face has it.
            font = hb_font_create(tables);
            // HarfBuzz reads a table the first time it is needed, and publishes it to other
            // threads with atomics of its own. Read here, on the thread that makes the
            // font and under the lock that hands it to the others, every table a picture
            // needs is in place before another thread can ask for one.
            (void)hb_face_get_upem(tables);
            (void)hb_face_get_glyph_count(tables);
            hb_blob_destroy(hb_ot_color_glyph_reference_png(font, 0));
            hb_face_destroy(tables);
        }
        Font(const Font&) = delete;
        Font& operator=(const Font&) = delete;
        ~Font() { hb_font_destroy(font); }
        hb_font_t* font;
    };
    static std::mutex guard;
    static std::map<QByteArray, std::unique_ptr<Font>> fonts;
    const QByteArray name =
        (face.familyName() + u'\n' + face.styleName() + u'\n').toUtf8() + face.fontTable("head");
    const std::lock_guard lock(guard);
    std::unique_ptr<Font>& font = fonts[name];
    if (!font) {
        font = std::make_unique<Font>(face);
    }
    return font->font;
}

} // namespace

QImage ColourBitmapOf(const QRawFont& face, quint32 glyphIndex)
{
    hb_blob_t* png = hb_ot_color_glyph_reference_png(fontOf(face), glyphIndex);
    unsigned length = 0;
    const char* data = hb_blob_get_data(png, &length);
    QImage picture;
    if (length > 0 && length <= static_cast<unsigned>(std::numeric_limits<int>::max())) {
        picture.loadFromData(reinterpret_cast<const uchar*>(data), static_cast<int>(length), "PNG");
    }
    hb_blob_destroy(png);
    // Lit from its colours with their coverage, as a frame composes them.
    return picture.isNull() ? picture
                            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

} // namespace glimm
