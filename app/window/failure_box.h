#pragma once

#include <exception>
#include <functional>

namespace glimm::app {

// Runs `body` and returns its exit code. A failure that escapes it is shown in an error
// box (on standard error before the application exists) and ends with exit code 1.
int RunGuarded(const std::function<int()>& body);
void ShowUnhandledException(std::exception_ptr failure);

} // namespace glimm::app
