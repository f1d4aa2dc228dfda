#include "glyphs/glyph_renderer.h"

#include <glimm/board_colours.h>

#include "glyphs/board_face.h"
#include "glyphs/cell_sampler.h"
#include "glyphs/colour_bitmaps.h"
#include "glyphs/missing_face_notice.h"
#include "glyphs/picture_lighting.h"
#include "glyphs/script_faces.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <QtMath>
#include <algorithm>
#include <climits>
#include <limits>
#include <map>
#include <mutex>
#include <new>

namespace glimm {
int GlyphPitchFor(int height)
{
    return std::clamp(height / FontRows, 0, MaxGlyphPitch);
}

namespace {

// The pixel size of the bold board font whose cell is `cellHeight`, searched for.
int searchPixelSize(int cellHeight, const BoardFace& face)
{
    QFont font = face.font();
    const int height = std::max(cellHeight, 1);
    const auto cellAt = [&font](int pixelSize) {
        font.setPixelSize(pixelSize);
        return QFontMetrics(font).height();
    };
    // A face's cell grows with its pixel size, until Qt's metrics overflow at huge sizes
    // and the cell reads as negative: only a positive cell up to the height fits.
    const auto fits = [&cellAt, height](int pixelSize) {
        const int cell = cellAt(pixelSize);
        return cell > 0 && cell <= height;
    };
    // The answer lies in [fitting, tooLarge): no face has a cell under half its em. Each
    // font looked up costs, so start from Qt's em-to-cell ratio, which lands within a
    // size or two of the answer, and gallop out from there to a bracket.
    const int most = static_cast<int>(std::min<qint64>(qint64{height} * 2, INT_MAX - 1));
    int fitting = 1;
    int tooLarge = most + 1;
    const int cellAtHeight = cellAt(height);
    if (cellAtHeight > 0) {
        const int guess =
            static_cast<int>(std::clamp<qint64>(qint64{height} * height / cellAtHeight, 1, most));
        int step = 1;
        if (fits(guess)) {
            fitting = guess;
            for (; fitting + step <= most && fits(fitting + step); step *= 2) {
                fitting += step;
            }
            tooLarge = std::min(tooLarge, fitting + step);
        } else {
            tooLarge = guess;
            for (; tooLarge - step >= 1 && !fits(tooLarge - step); step *= 2) {
                tooLarge -= step;
            }
            fitting = std::max(1, tooLarge - step);
        }
    }
    while (tooLarge - fitting > 1) {
        const int middle = fitting + (tooLarge - fitting) / 2;
        (fits(middle) ? fitting : tooLarge) = middle;
    }
    return fitting;
}

} // namespace

QFont GlyphRenderer::fontForCellHeight(int cellHeight, const BoardFace& face)
{
    // Searched once a height for the process: a search opens a dozen sizes of the face,
    // and every renderer of a board (each worker's and the GUI thread's) asks for the same,
    // the GUI thread while a new board waits for its first frame.
    static std::mutex searching;
    static std::map<std::pair<BoardFace, int>, int> pixelSizes;
    int pixelSize = 0;
    {
        const std::lock_guard lock(searching);
        auto known = pixelSizes.find({face, cellHeight});
        if (known == pixelSizes.end()) {
            known =
                pixelSizes.emplace(std::pair{face, cellHeight}, searchPixelSize(cellHeight, face))
                    .first;
        }
        pixelSize = known->second;
    }
    QFont font = face.font();
    font.setPixelSize(pixelSize);
    return font;
}

GlyphRenderer::GlyphRenderer(int side, const BoardFace& face)
    : raster_(std::max(1, side), std::max(1, side), QImage::Format_RGB32)
    , font_(fontForCellHeight(raster_.height(), face))
    , metrics_(font_)
    , primaryFace_(QRawFont::fromFont(font_))
{
    // QImage reports a failed allocation by being null, not by throwing.
    if (raster_.isNull()) {
        throw std::bad_alloc();
    }
    raster_.fill(BoardGrey);
}

const QImage& GlyphRenderer::render(char16_t codeUnit)
{
    // The glyph as an outline: the cell's top-left corner sits at the raster's, so the
    // baseline is one ascent below. Its bounds are exactly where the ink can go.
    Ink ink;
    switch (faceOf(codeUnit)) {
    case Face::Outline:
        // The board's own face draws nearly every character: the script's face is looked
        // for only when it does not.
        ink.outlines.addText(QPointF(0, metrics_.ascent()),
                             primaryFace_.supportsCharacter(QChar{codeUnit})
                                 ? font_
                                 : WithFaceForScriptOf(font_, QStringView(&codeUnit, 1)),
                             QString(QChar{codeUnit}));
        break;
    case Face::Picture:
        ink = inkOf(QString(QChar{codeUnit}), 0, 1, false).value_or(Ink{});
        break;
    case Face::None:
        // Not the box Qt draws from no font at all: the replacement character, as for a
        // cluster no face has.
        if (codeUnit != 0xFFFD) {
            noteMissingFace(QStringView(&codeUnit, 1));
            return render(0xFFFD);
        }
        break;
    }
    draw(raster_, inked_, ink);
    return raster_;
}

GlyphRenderer::Face GlyphRenderer::faceOf(char16_t codeUnit) const
{
    // Nearly every character is in the board's own face; spaces, controls and format
    // characters draw nothing, or what they always did.
    const QChar::Category category = QChar::category(codeUnit);
    if (primaryFace_.supportsCharacter(QChar{codeUnit}) || QChar::isSpace(codeUnit) ||
        category == QChar::Other_Control || category == QChar::Other_Format) {
        return Face::Outline;
    }
    QTextLayout layout(QString(QChar{codeUnit}),
                       WithFaceForScriptOf(font_, QStringView(&codeUnit, 1)));
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) {
        return Face::None;
    }
    // Where no face has a character, Qt's glyph comes from no font file at all.
    const QRawFont face = runs.front().rawFont();
    const QList<quint32> indexes = runs.front().glyphIndexes();
    if (!face.isValid() || face.fontTable("head").isEmpty() || indexes.isEmpty() ||
        indexes.front() == 0) {
        return Face::None;
    }
    return isPictureFace(face) ? Face::Picture : Face::Outline;
}

TFontData GlyphRenderer::glyph(char16_t codeUnit)
{
    render(codeUnit);
    return SampleCells(raster_, raster_.height() / FontRows, inked_, BoardGrey);
}

Glyph GlyphRenderer::glyph(const GlyphKey& key)
{
    return key.cluster ? cluster(*key.cluster) : Glyph(glyph(key.codeUnit));
}

void GlyphRenderer::draw(QImage& raster, QRect& inked, const Ink& ink)
{
    QPainter painter(&raster);
    // Only where the last glyph left ink needs the ground again: on a tall marquee that
    // is a fraction of a raster of a million pixels, rendered once for every new glyph.
    painter.fillRect(inked, QColor::fromRgb(BoardGrey));
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(ink.outlines, QColor::fromRgb(BoardWhite));
    // One pixel more all round for the edge smoothing.
    inked = ink.outlines.boundingRect().toAlignedRect().adjusted(-1, -1, 1, 1) & raster.rect();
    if (ink.pictures.isEmpty()) {
        return;
    }
    painter.end();
    const int pitch = std::max(1, raster.height() / FontRows);
    for (const QGlyphRun& run : ink.pictures) {
        const QRawFont face = run.rawFont();
        const QList<quint32> indexes = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        for (qsizetype i = 0; i < indexes.size(); ++i) {
            // The coverage comes from the face as an alpha map, the colours from its bitmap:
            // a painter would blend the picture on a thread pool of Qt's own, beside the
            // worker that asked.
            const QImage cover = face.alphaMapForGlyph(indexes[i], QRawFont::PixelAntialiasing);
            const QPoint corner =
                (positions[i] + face.boundingRect(indexes[i]).topLeft()).toPoint();
            inked |= LightPicture(raster, pitch, cover, ColourBitmapOf(face, indexes[i]), corner);
        }
    }
}

} // namespace glimm
