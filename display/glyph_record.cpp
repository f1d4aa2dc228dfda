#include "glyph_record.h"

#include <utility>

namespace glimm {

TFontClass::TFontClass(TFontData data, int start)
    : data_(std::move(data))
    , start_(start)
{
}

} // namespace glimm
