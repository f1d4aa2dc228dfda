#pragma once

#include <QFont>
#include <QFontMetrics>
#include <QImage>

namespace glimm {

// Renders single UTF-16 code units the way the sign board shows them: bold, white on
// grey, in a square raster whose side is the height of the font's character cell.
//
// The face is UiFont(). Every code unit is drawn alone, line breaks and lone surrogates
// included: whatever the text layout makes of it becomes the glyph.
class GlyphRenderer {
public:
    // `side` in device pixels; at least 1.
    explicit GlyphRenderer(int side);

    // The raster of `codeUnit`, valid until the next call.
    const QImage& render(char16_t codeUnit);

    // The bold sign-board font whose character cell (ascent plus descent) is `cellHeight`
    // pixels high, or as close below it as the face allows.
    static QFont fontForCellHeight(int cellHeight);

private:
    QImage raster_;
    QFont font_;
    QFontMetrics metrics_;
    // Where the last rendering may have left ink; the rest of the raster is ground.
    QRect inked_;
};

} // namespace glimm
