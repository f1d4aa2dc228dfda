#pragma once

#include <QList>
#include <QPointF>
#include <QRawFont>
#include <QString>
#include <optional>

namespace glimm {

// Glyphs of `face` as HarfBuzz shapes a text with the face's own tables: for a face whose
// script Qt's layout does not shape it for (Qt 6.4 takes Noto Sans Thaana for a face with
// no Thaana, and draws boxes).
struct ShapedGlyphs {
    QList<quint32> indexes;
    // Of each glyph's origin, in pixels of `face`'s size, on a baseline at y 0; x from the
    // left edge of the code units asked for.
    QList<QPointF> positions;
    // The width of those code units' glyphs.
    qreal advance = 0;
};

// The glyphs of code units [from, from + length) of `text`, shaped with the whole text in
// the given direction; nothing when `face` lacks a glyph of them, or has no tables to shape
// with. Safe on any thread.
std::optional<ShapedGlyphs> ShapeWithHarfBuzz(const QRawFont& face, const QString& text,
                                              qsizetype from, qsizetype length, bool rightToLeft);

} // namespace glimm
