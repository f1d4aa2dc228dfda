#pragma once

#include <glimm/cell_matrix.h>

#include "glyphs/board_face.h"
#include "glyphs/glyph.h"
#include "glyphs/glyph_key.h"

#include <QFont>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QRawFont>
#include <optional>
#include <vector>

namespace glimm {

// The largest pitch, in pixels a cell, that glyphs are rendered at, so the largest
// glyph raster is FontRows × MaxGlyphPitch = 4,096 pixels a side (64 MiB). Qt renders
// faces correctly far beyond that (its metrics overflow only past a 20,000-pixel cell),
// and 32 × 32 cells sampled from a larger raster would not differ in any way that shows.
inline constexpr int MaxGlyphPitch = 128;

// The pitch glyphs are rendered and sampled at for a board `height` device pixels high:
// its cell pitch, but at most MaxGlyphPitch; 0 when the board is lower than FontRows.
int GlyphPitchFor(int height);

// Renders glyphs the way the sign board shows them: bold, white on grey, in a square raster
// whose side is the height of the font's character cell.
//
// The face is the board's (UiFont() unless a host chose another), with the Noto face made
// for a text's script after it where one is installed (see WithFaceForScriptOf()). A code unit is
// drawn alone, line breaks and lone surrogates included: whatever the text layout makes of it
// becomes the glyph. A cluster is shaped with its neighbours and cut out of its word (see
// cluster()).
class GlyphRenderer {
public:
    // `side` in device pixels; at least 1. Throws std::bad_alloc when the raster cannot
    // be had, so that no glyph is ever sampled from a raster that was not drawn.
    explicit GlyphRenderer(int side, const BoardFace& face = {});

    // The side of the square raster, in pixels.
    int side() const noexcept { return raster_.height(); }

    // The raster of `codeUnit`, valid until the next call.
    const QImage& render(char16_t codeUnit);

    // The cell matrix of `codeUnit`: rendered, then sampled with the pitch side / FontRows,
    // reading only where the ink may be. The same cells as sampling the whole raster.
    TFontData glyph(char16_t codeUnit);

    // The glyph of `key`: a code unit's, or a cluster's (see cluster()).
    Glyph glyph(const GlyphKey& key);

    // The glyph of a cluster as it stands in its word: the word is laid out and shaped in
    // its paragraph's direction, and the cluster's glyphs are drawn where shaping put them,
    // from the left edge of the cluster's advance, on the same baseline as a code unit's.
    // Outlines are filled as a code unit's are, so a cluster that shapes to a code unit's
    // glyph (a letter and its mark, composed) draws exactly as that code unit; glyphs
    // without outlines (colour emoji) are drawn as they are and lit wherever they cover.
    // A cluster with a glyph no face has shows as one replacement character.
    Glyph cluster(const ClusterKey& key);

    // The sign-board font of `face` whose character cell (ascent plus descent) is
    // `cellHeight` pixels high, or as close below it as the face allows. Any height gives an
    // answer after a bounded number of font look-ups, however large it is, and each face and
    // height is looked for once a process, whichever thread asks.
    static QFont fontForCellHeight(int cellHeight, const BoardFace& face = {});

private:
    // What a glyph puts on the raster.
    struct Ink {
        QPainterPath outlines;
        // Glyphs drawn as pictures, positioned in raster pixels.
        QList<QGlyphRun> pictures;
        // How far right of the raster's left edge any of it reaches, in pixels.
        qreal right = 0;
    };
    // Fills the outlines white on `raster` and lights it wherever the pictures cover; the
    // ground comes back first where the last glyph left ink (`inked`, which it updates).
    void draw(QImage& raster, QRect& inked, const Ink& ink);
    // Where `ink` reaches, outlines and pictures.
    static QRectF inkBounds(const Ink& ink);
    // `ink` moved `dx` pixels to the right.
    static Ink shifted(const Ink& ink, qreal dx);
    // `ink` brought within the rows of a raster `side` pixels high where half a cell or
    // more of it falls above or below them (a mark under a deep letter, a tall Tibetan
    // stack): moved in, or, taller than the raster, its outlines scaled to its height.
    // Ink within the rows, or nearly, is returned as it is.
    static Ink fittedInRows(const Ink& ink, int side);
    // The ink of the code units [from, from + length) of `text` laid out in the given
    // direction, placed from the left edge of their advance, with that advance; nothing
    // when a glyph is missing from every face.
    std::optional<Ink> inkOf(const QString& text, qsizetype from, qsizetype length,
                             bool rightToLeft, qreal* advance = nullptr) const;

    // Whether `face` is one that draws: not the boxes Qt draws from no font file at all.
    static bool drawsGlyphs(const QRawFont& face);
    // `family` at the size and weight of the board's font.
    QRawFont boardSized(const QString& family) const;
    // For a cluster with an enclosing mark, the first face that has all its characters,
    // the board's own first; empty for any other cluster, or when no face has them all.
    QString faceWithAllOf(QStringView cluster) const;
    // The same, shaped by HarfBuzz with the face made for the cluster's script: for a
    // script Qt's layout does not shape with that face (Thaana). Nothing when there is no
    // such face, or it lacks a glyph.
    std::optional<Ink> inkShapedByHarfBuzz(const QString& text, qsizetype from, qsizetype length,
                                           bool rightToLeft, qreal* advance) const;

    // Whether a face draws its glyphs as pictures (colour emoji) rather than outlines.
    static bool isPictureFace(const QRawFont& face);
    // Where a code unit drawn alone comes from: the outline of a face (the board's own, or
    // one that stands in for it), a face of pictures, or no face at all.
    enum class Face { Outline, Picture, None };
    Face faceOf(char16_t codeUnit) const;

    QImage raster_;
    QFont font_;
    QFontMetrics metrics_;
    // The face the board's font resolves to, before any other stands in.
    QRawFont primaryFace_;
    // Where the last rendering may have left ink; the rest of the raster is ground.
    QRect inked_;
};

} // namespace glimm
