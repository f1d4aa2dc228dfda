#pragma once

#include <QIcon>
#include <QImage>
#include <array>

namespace glimm::app {

// The sizes, in pixels, the program's icon is drawn at.
inline constexpr std::array<int, 8> IconSizes{16, 20, 24, 32, 40, 48, 64, 256};

// The program's icon at `size` × `size` pixels: a "G" of lit cells on a small sign board,
// every cell a whole number of pixels.
QImage DrawAppIcon(int size);

// The icon at every size of IconSizes.
QIcon AppIcon();

} // namespace glimm::app
