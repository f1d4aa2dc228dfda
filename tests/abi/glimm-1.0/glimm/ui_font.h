#pragma once

#include <glimm/glimm_export.h>

#include <QFont>

namespace glimm {

// The face the sign board draws its glyphs with, "Segoe UI", so that a host can set its
// own text to match. Where it is not installed, the humanist sans faces closest to it
// stand in: Open Sans, then Noto Sans, then DejaVu Sans.
GLIMM_EXPORT QFont UiFont();

} // namespace glimm
