#include "glyph_record.h"

#include <utility>

namespace glimm {

TFontClass::TFontClass(TFontData data, int start)
    : data_(std::move(data))
    , start_(start)
    , width_(data_.rightmostLitColumn() > 0 ? data_.rightmostLitColumn() : FontCols / 2)
{
}

} // namespace glimm
