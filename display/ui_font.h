#pragma once

#include <QFont>

namespace glimm {

// The user-interface face, "Segoe UI". Where it is not installed, the humanist sans
// faces closest to it stand in: Open Sans, then Noto Sans, then DejaVu Sans.
QFont UiFont();

} // namespace glimm
