#include "glyphs/harfbuzz_shaping.h"

#include "glyphs/harfbuzz_tables.h"

#include <algorithm>
#include <hb.h>
#include <memory>

namespace glimm {
namespace {

template <typename T, void (*destroy)(T*)> struct Destroy {
    void operator()(T* object) const { destroy(object); }
};
using Font = std::unique_ptr<hb_font_t, Destroy<hb_font_t, hb_font_destroy>>;
using Buffer = std::unique_ptr<hb_buffer_t, Destroy<hb_buffer_t, hb_buffer_destroy>>;

} // namespace

std::optional<ShapedGlyphs> ShapeWithHarfBuzz(const QRawFont& face, const QString& text,
                                              qsizetype from, qsizetype length, bool rightToLeft)
{
    const int unitsPerEm = static_cast<int>(face.unitsPerEm());
    if (!face.isValid() || unitsPerEm <= 0 || face.fontTable("cmap").isEmpty() || from < 0 ||
        length <= 0 || from + length > text.size()) {
        return std::nullopt;
    }
    // Made for the one text: its tables are copied in as it asks for them, on this thread.
    hb_face_t* tables = HarfBuzzFaceOf(face);
    const Font font(hb_font_create(tables));
    hb_face_destroy(tables);
    // Positions in font units, scaled to pixels below.
    hb_font_set_scale(font.get(), unitsPerEm, unitsPerEm);
    const Buffer buffer(hb_buffer_create());
    hb_buffer_add_utf16(buffer.get(), reinterpret_cast<const uint16_t*>(text.utf16()),
                        static_cast<int>(text.size()), 0, static_cast<int>(text.size()));
    hb_buffer_set_direction(buffer.get(), rightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
    hb_buffer_set_cluster_level(buffer.get(), HB_BUFFER_CLUSTER_LEVEL_MONOTONE_CHARACTERS);
    hb_buffer_guess_segment_properties(buffer.get());
    hb_shape(font.get(), buffer.get(), nullptr, 0);

    unsigned count = 0;
    const hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer.get(), &count);
    const hb_glyph_position_t* moves = hb_buffer_get_glyph_positions(buffer.get(), &count);
    const qreal scale = face.pixelSize() / unitsPerEm;
    ShapedGlyphs shaped;
    // Glyphs come in visual order, left to right, whatever the direction.
    qreal pen = 0;
    std::optional<qreal> left;
    for (unsigned i = 0; i < count; ++i) {
        const auto cluster = static_cast<qsizetype>(infos[i].cluster);
        const qreal advance = moves[i].x_advance * scale;
        if (cluster >= from && cluster < from + length) {
            if (infos[i].codepoint == 0) {
                return std::nullopt;
            }
            left = std::min(left.value_or(pen), pen);
            shaped.indexes.push_back(infos[i].codepoint);
            shaped.positions.push_back(
                QPointF(pen + moves[i].x_offset * scale, -moves[i].y_offset * scale));
            shaped.advance += advance;
        }
        pen += advance;
    }
    if (!left) {
        return std::nullopt;
    }
    for (QPointF& position : shaped.positions) {
        position.rx() -= *left;
    }
    return shaped;
}

} // namespace glimm
