#include "glyph.h"

#include <algorithm>

namespace glimm {

Glyph::Glyph(TFontData cells)
{
    if (cells.isNull()) {
        return;
    }
    std::vector<TFontData> pieces;
    pieces.push_back(std::move(cells));
    *this = Glyph(std::move(pieces), -1);
}

Glyph::Glyph(std::vector<TFontData> pieces, int advance)
{
    if (pieces.empty() || pieces.front().isNull()) {
        return;
    }
    // The rightmost lit column over every piece, or -1.
    int ink = -1;
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const int lit = pieces[index].rightmostLitColumn();
        if (lit >= 0) {
            ink = static_cast<int>(index) * FontCols + lit;
        }
    }
    // Even a cluster that shapes to nothing moves the next one on.
    const int columns = advance >= 0 ? std::max(advance, 1) : (ink > 0 ? ink : FontCols / 2) + 1;
    shape_ = std::make_shared<const Shape>(Shape{std::move(pieces), advance, columns, std::max(columns - 1, ink)});
}

const TFontData& Glyph::cells() const noexcept
{
    static const TFontData none;
    return shape_ ? shape_->pieces.front() : none;
}

} // namespace glimm
