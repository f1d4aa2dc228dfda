// Clusters cut out of their shaped word: the half of GlyphRenderer that lays text out.
#include <glimm/board_colours.h>

#include "glyphs/cell_sampler.h"
#include "glyphs/glyph_keys.h"
#include "glyphs/glyph_renderer.h"
#include "glyphs/harfbuzz_shaping.h"
#include "glyphs/missing_face_notice.h"
#include "glyphs/script_faces.h"

#include <QTextLayout>
#include <QTextOption>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <new>
#include <unicode/uchar.h>

namespace glimm {

bool GlyphRenderer::isPictureFace(const QRawFont& face)
{
    // Bitmaps (CBLC), colour layers (COLR) or Apple's pictures (sbix): asking such a face
    // for an outline leaves it drawing nothing at all afterwards, so it is never asked.
    // Asked once a run of glyphs; a face without them answers at once.
    return !face.fontTable("CBLC").isEmpty() || !face.fontTable("COLR").isEmpty() ||
           !face.fontTable("sbix").isEmpty();
}

namespace {

// An emoji sequence asks for the emoji face first: a symbol face may have a plain
// outline of its base, but not its skin tones, keycaps, flags or families.
bool isEmojiSequence(QStringView cluster)
{
    for (const char32_t c : cluster.toUcs4()) {
        if (c == 0xFE0F || c == 0x20E3 || (c >= 0x1F000 && c <= 0x1FAFF) ||
            (c >= 0xE0020 && c <= 0xE007F)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::optional<GlyphRenderer::Ink> GlyphRenderer::inkOf(const QString& text, qsizetype from,
                                                       qsizetype length, bool rightToLeft,
                                                       qreal* advance) const
{
    const QStringView cluster = QStringView(text).mid(from, length);
    QFont font = WithFaceForScriptOf(font_, cluster, text);
    if (const QString whole = faceWithAllOf(cluster); !whole.isEmpty()) {
        font.setFamilies(QStringList{whole} + font.families());
    }
    QString laidOut = text;
    if (isEmojiSequence(cluster)) {
        font.setFamilies({QStringLiteral("Noto Color Emoji"), font_.family()});
        // The emoji face asked first draws the sequence as an emoji already, and it forms
        // its sequences (keycaps, ZWJ sequences) without VS16: Qt gives VS16 to another
        // face, which cuts the sequence in two (a digit beside an empty keycap).
        QString withoutVs16 = cluster.toString();
        withoutVs16.remove(QChar(0xFE0F));
        laidOut = text.left(from) + withoutVs16 + text.mid(from + length);
        length = withoutVs16.size();
    }
    QTextLayout layout(laidOut, font);
    QTextOption option(Qt::AlignLeft);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setPosition(QPointF(0, 0));
    }
    layout.endLayout();
    Ink ink;
    if (!line.isValid()) {
        return ink;
    }
    const auto start = static_cast<int>(from);
    const auto end = static_cast<int>(from + length);
    // Cursor positions at the cluster's edges: in right-to-left text the first lies right.
    const qreal edgeA = line.cursorToX(start);
    const qreal edgeB = line.cursorToX(end);
    const qreal left = std::min(edgeA, edgeB);
    if (advance != nullptr) {
        *advance = std::abs(edgeB - edgeA);
    }
    // A face found for another script may sit its baseline lower in the line; every glyph
    // stands on the board font's baseline, as a code unit's does.
    const qreal lineAscent = line.ascent();
    for (const QGlyphRun& run : layout.glyphRuns(start, end - start)) {
        const QRawFont face = run.rawFont();
        // Where no face has a character, Qt draws boxes from no font file at all: the
        // cluster shows as one replacement character instead, unless the face made for its
        // script shapes it where Qt would not.
        if (!drawsGlyphs(face)) {
            return inkShapedByHarfBuzz(text, from, length, rightToLeft, advance);
        }
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        QList<quint32> pictureIndexes;
        QList<QPointF> picturePositions;
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            if (indexes[i] == 0) {
                return inkShapedByHarfBuzz(text, from, length, rightToLeft, advance);
            }
            const QPointF at(positions[i].x() - left,
                             (positions[i].y() - lineAscent) + metrics_.ascent());
            const QRectF bounds = face.boundingRect(indexes[i]).translated(at);
            ink.right = std::max(ink.right, bounds.right());
            QPainterPath outline;
            if (!isPictureFace(face)) {
                outline = face.pathForGlyph(indexes[i]);
            }
            if (!outline.isEmpty()) {
                if (ink.outlines.isEmpty()) {
                    ink.outlines.setFillRule(outline.fillRule());
                }
                outline.translate(at);
                ink.outlines.addPath(outline);
            } else if (!bounds.isEmpty()) {
                pictureIndexes.push_back(indexes[i]);
                picturePositions.push_back(at);
            }
        }
        if (!pictureIndexes.isEmpty()) {
            QGlyphRun pictures;
            pictures.setRawFont(face);
            pictures.setGlyphIndexes(pictureIndexes);
            pictures.setPositions(picturePositions);
            ink.pictures.push_back(pictures);
        }
    }
    return ink;
}

bool GlyphRenderer::drawsGlyphs(const QRawFont& face)
{
    // A face of PostScript outlines (the URW fonts' Type 1) has no TrueType header, but a
    // style, and draws; Qt's boxes have neither (nor a family, which Qt cannot even say).
    return face.isValid() && (!face.fontTable("head").isEmpty() || !face.styleName().isEmpty());
}

QRawFont GlyphRenderer::boardSized(const QString& family) const
{
    QFont font(family);
    font.setPixelSize(font_.pixelSize());
    font.setWeight(font_.weight());
    return QRawFont::fromFont(font);
}

QString GlyphRenderer::faceWithAllOf(QStringView cluster) const
{
    const QList<uint> codePoints = cluster.toUcs4();
    const bool enclosed = std::any_of(codePoints.begin(), codePoints.end(), [](uint point) {
        return u_charType(static_cast<UChar32>(point)) == U_ENCLOSING_MARK;
    });
    if (!enclosed) {
        return {};
    }
    // An enclosing mark is drawn around its base by the face that has both: one face's mark
    // around another's letter lands where neither face meant it. The board's face first,
    // then faces that have the enclosing marks.
    for (const QString& family :
         {font_.family(), QStringLiteral("DejaVu Sans"), QStringLiteral("Noto Sans Math"),
          QStringLiteral("Noto Sans Symbols")}) {
        const QRawFont face = boardSized(family);
        if (drawsGlyphs(face) &&
            std::all_of(codePoints.begin(), codePoints.end(),
                        [&face](uint point) { return face.supportsCharacter(point); })) {
            return face.familyName();
        }
    }
    return {};
}

std::optional<GlyphRenderer::Ink>
GlyphRenderer::inkShapedByHarfBuzz(const QString& text, qsizetype from, qsizetype length,
                                   bool rightToLeft, qreal* advance) const
{
    const QString family = FaceForScriptOf(QStringView(text).mid(from, length), text);
    if (family.isEmpty()) {
        return std::nullopt;
    }
    const QRawFont face = boardSized(family);
    if (!drawsGlyphs(face) || face.familyName() != family) {
        return std::nullopt;
    }
    const std::optional<ShapedGlyphs> shaped =
        ShapeWithHarfBuzz(face, text, from, length, rightToLeft);
    if (!shaped) {
        return std::nullopt;
    }
    Ink ink;
    for (qsizetype i = 0; i < shaped->indexes.size(); ++i) {
        // On the board font's baseline, as every other glyph.
        const QPointF at = shaped->positions[i] + QPointF(0, metrics_.ascent());
        QPainterPath outline = face.pathForGlyph(shaped->indexes[i]);
        ink.right =
            std::max(ink.right, face.boundingRect(shaped->indexes[i]).translated(at).right());
        if (ink.outlines.isEmpty()) {
            ink.outlines.setFillRule(outline.fillRule());
        }
        outline.translate(at);
        ink.outlines.addPath(outline);
    }
    if (advance != nullptr) {
        *advance = shaped->advance;
    }
    return ink;
}

GlyphRenderer::Ink GlyphRenderer::shifted(const Ink& ink, qreal dx)
{
    Ink moved;
    moved.outlines = ink.outlines.translated(dx, 0);
    for (QGlyphRun run : ink.pictures) {
        QList<QPointF> positions = run.positions();
        for (QPointF& position : positions) {
            position.rx() += dx;
        }
        run.setPositions(positions);
        moved.pictures.push_back(run);
    }
    moved.right = ink.right + dx;
    return moved;
}

QRectF GlyphRenderer::inkBounds(const Ink& ink)
{
    QRectF bounds = ink.outlines.boundingRect();
    for (const QGlyphRun& run : ink.pictures) {
        const QRawFont face = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            bounds |= face.boundingRect(indexes[i]).translated(positions[i]);
        }
    }
    return bounds;
}

GlyphRenderer::Ink GlyphRenderer::fittedInRows(const Ink& ink, int side)
{
    const QRectF bounds = inkBounds(ink);
    const qreal slack = side / qreal{FontRows} / 2;
    if (bounds.isEmpty() || (bounds.top() > -slack && bounds.bottom() < side + slack)) {
        return ink;
    }
    Ink fitted = ink;
    if (bounds.height() <= side) {
        // Moved in just as far as it was out, at the top or at the bottom.
        const qreal dy = bounds.top() < 0 ? -bounds.top() : side - bounds.bottom();
        fitted.outlines.translate(0, dy);
        for (QGlyphRun& run : fitted.pictures) {
            QList<QPointF> positions = run.positions();
            for (QPointF& position : positions) {
                position.ry() += dy;
            }
            run.setPositions(positions);
        }
        return fitted;
    }
    // Taller than the raster: the outlines scaled to its height from their left edge, and
    // as much narrower. A picture is drawn at its face's size and cannot be scaled: it stays.
    const qreal scale = side / bounds.height();
    QTransform transform;
    transform.translate(bounds.left(), 0);
    transform.scale(scale, scale);
    transform.translate(-bounds.left(), -bounds.top());
    fitted.outlines = transform.map(ink.outlines);
    fitted.right = std::max(bounds.left() + (ink.right - bounds.left()) * scale,
                            fitted.outlines.boundingRect().right());
    return fitted;
}

Glyph GlyphRenderer::cluster(const ClusterKey& key)
{
    qreal advance = 0;
    std::optional<Ink> ink = inkOf(key.context, key.from, key.length, key.rightToLeft, &advance);
    if (ink) {
        ink = fittedInRows(*ink, raster_.height());
    }
    if (!ink) {
        // One replacement character for the whole cluster, however many code points
        // no face had.
        noteMissingFace(key.cluster());
        return glyph(char16_t{0xFFFD});
    }
    const int side = raster_.height();
    const int pitch = side / FontRows;
    const QStringView text = key.cluster();
    const auto codePoints = text.toUcs4();
    const bool joined = std::any_of(codePoints.begin(), codePoints.end(), ShapedWithItsNeighbours);
    // A mark that hangs left of its letter (the holam of a vav, the square of a keycap-like
    // digit) would be cut at the raster's edge: the cluster moves right by whole cells until
    // all its ink is in. Joined clusters overlap their neighbours by design, and keep their
    // place in the word.
    if (!joined) {
        const qreal left = inkBounds(*ink).left();
        if (left < -pitch / 2.0) {
            ink = shifted(*ink, std::ceil(-left / pitch) * pitch);
        }
    }
    const int advanceColumns = qRound(advance / pitch);
    const int inkColumns = static_cast<int>(std::ceil(ink->right / pitch));
    const int columns = std::max({advanceColumns, inkColumns, 1});
    const int pieces = (columns + FontCols - 1) / FontCols;

    // A cluster wider than a glyph is drawn a glyph's width at a time, shifted left,
    // into the one square raster: a raster as wide as the cluster would be tens of
    // megabytes to make and fill on a tall board.
    std::vector<TFontData> cells;
    for (int piece = 0; piece < pieces; ++piece) {
        draw(raster_, inked_, piece == 0 ? *ink : shifted(*ink, -piece * side));
        cells.push_back(SampleCells(raster_, pitch, inked_, BoardGrey));
    }
    // Joined words keep their joins: their clusters stand at their shaped advance. Any
    // other cluster is spaced by its ink, like every code unit.
    return Glyph(std::move(cells), joined ? advanceColumns : -1);
}

} // namespace glimm
