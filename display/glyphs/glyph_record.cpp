#include "glyphs/glyph_record.h"

#include <utility>

namespace glimm {

TFontClass::TFontClass(Glyph glyph, int start)
    : glyph_(std::move(glyph))
    , start_(start)
{
}

} // namespace glimm
