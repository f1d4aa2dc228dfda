#pragma once

#include <QRgb>

namespace glimm {

// The sign board's two colours: glyphs are rendered white on grey, and the marquee
// paints lit cells white on the same grey. A host can frame the board in its ground.
inline constexpr QRgb BoardGrey = 0xFF808080;
inline constexpr QRgb BoardWhite = 0xFFFFFFFF;

} // namespace glimm
