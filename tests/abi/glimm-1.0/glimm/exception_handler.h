#pragma once

#include <glimm/glimm_export.h>

#include <QString>
#include <exception>
#include <functional>

namespace glimm {

// What becomes of a failure inside the event loop (an animation step, say): Qt lets no
// exception cross its event loop, so the marquee catches it and hands it here.
using ExceptionHandler = std::function<void(std::exception_ptr)>;

// Sets the handler a host wants to hear failures through; an empty one brings back the
// default, which shows the message in a box.
GLIMM_EXPORT void setExceptionHandler(ExceptionHandler handler);

// The message a failure carries: what() of a standard exception, a fixed text otherwise.
GLIMM_EXPORT QString exceptionMessage(std::exception_ptr failure);

} // namespace glimm
