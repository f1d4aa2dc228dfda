#pragma once

// Between the library and its Designer plugin alone: not installed, and no host's to call.

#include <glimm/glimm_export.h>

namespace glimm::designer {

// From now on, every marquee made keeps a run of its own, whatever its SharedRun says:
// in Designer, each board of a form previews its own text and would otherwise clear the
// others'. SharedRun still reads and saves what the form asks for, which the marquee the
// form makes at run time follows.
GLIMM_EXPORT void keepOwnRunsFromNowOn();

} // namespace glimm::designer
