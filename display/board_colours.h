#pragma once

#include <QRgb>

namespace glimm {

// The sign board's two colours: glyphs are rendered white on grey, and the marquee
// paints lit cells white on the same grey.
inline constexpr QRgb BoardGrey = 0xFF808080;
inline constexpr QRgb BoardWhite = 0xFFFFFFFF;

} // namespace glimm
