#pragma once

#include <QRgb>

namespace glimm {

/// The sign board's two colours: glyphs are rendered white on grey, and the marquee
/// paints lit cells white on the same grey. A host can frame the board in its ground.
///@{
inline constexpr QRgb BoardGrey = 0xFF808080;
inline constexpr QRgb BoardWhite = 0xFFFFFFFF;
///@}

/// The dark rim of a lit cell drawn as a lamp (TGlimmage::CellShape Dot): the cell colour
/// at a third of its brightness. A lamp is drawn crisp, in the ground, this and the cell
/// colour alone, so that a frame of lamps can still be written with a palette of a few
/// colours.
/// \since 1.1
inline constexpr QRgb LampRimColor(QRgb cells)
{
    return qRgb(qRed(cells) / 3, qGreen(cells) / 3, qBlue(cells) / 3);
}

} // namespace glimm
