#pragma once

#include <exception>

namespace glimm {

// Passes a failure caught inside the event loop to the handler the host has set, or to
// the default report.
void HandleException(std::exception_ptr failure);

} // namespace glimm
