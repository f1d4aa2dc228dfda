#pragma once

#include <QString>
#include <exception>
#include <functional>

namespace glimm {

// What becomes of a failure inside the event loop (an animation step, say): Qt lets no
// exception cross its event loop, so the code that catches one hands it here.
using ExceptionHandler = std::function<void(std::exception_ptr)>;

// Sets the handler a host wants to hear failures through; an empty one brings back the
// default, which shows the message in a box.
void setExceptionHandler(ExceptionHandler handler);

// Passes a caught failure to the handler.
void HandleException(std::exception_ptr failure);

// The message a failure carries: what() of a standard exception, a fixed text otherwise.
QString exceptionMessage(std::exception_ptr failure);

} // namespace glimm
