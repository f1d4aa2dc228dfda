#include "glyphs/glyph.h"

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
    auto rest = pieces.size() == 1 ? nullptr
                                   : std::make_unique<const std::vector<TFontData>>(
                                         std::make_move_iterator(pieces.begin() + 1),
                                         std::make_move_iterator(pieces.end()));
    // A glyph is at most a few matrices wide, far inside 16 bits.
    shape_ = std::make_shared<const Shape>(Shape{
        std::move(pieces.front()), std::move(rest), static_cast<std::int16_t>(advance),
        static_cast<std::int16_t>(columns), static_cast<std::int16_t>(std::max(columns - 1, ink))});
}

const TFontData& Glyph::cells() const noexcept
{
    static const TFontData none;
    return shape_ ? shape_->first : none;
}

} // namespace glimm
