#pragma once

#include <QImage>
#include <QRawFont>

namespace glimm {

// The colour picture of glyph `glyphIndex` of `face`, premultiplied, from the face's colour
// bitmaps (the CBDT and CBLC tables that Noto Color Emoji keeps its PNG pictures in, or
// sbix), at the largest size the face has it, as HarfBuzz reads them; a null image when
// the face has no colour bitmap of that glyph or its tables are malformed. Qt gives a
// colour glyph's coverage alone, not its colours.
//
// Safe on any thread. Each face's tables are read once a process and kept, a few MiB a
// colour face.
QImage ColourBitmapOf(const QRawFont& face, quint32 glyphIndex);

} // namespace glimm
