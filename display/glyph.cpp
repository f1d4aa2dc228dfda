#include "glyph.h"

#include <algorithm>

namespace glimm {

Glyph::Glyph(TFontData cells)
    : first_(std::move(cells))
    , ink_(first_.isNull() ? -1 : first_.rightmostLitColumn())
{
}

Glyph::Glyph(std::vector<TFontData> pieces, int advance)
    : advance_(advance)
{
    if (pieces.empty()) {
        return;
    }
    for (std::size_t index = 0; index < pieces.size(); ++index) {
        const int lit = pieces[index].rightmostLitColumn();
        if (lit >= 0) {
            ink_ = static_cast<int>(index) * FontCols + lit;
        }
    }
    first_ = std::move(pieces.front());
    if (pieces.size() > 1) {
        rest_ = std::make_shared<const std::vector<TFontData>>(std::make_move_iterator(pieces.begin() + 1),
                                                               std::make_move_iterator(pieces.end()));
    }
}

int Glyph::columns() const noexcept
{
    if (advance_ >= 0) {
        // Even a cluster that shapes to nothing moves the next one on.
        return std::max(advance_, 1);
    }
    return (ink_ > 0 ? ink_ : FontCols / 2) + 1;
}

int Glyph::reach() const noexcept
{
    return std::max(columns() - 1, ink_);
}

} // namespace glimm
