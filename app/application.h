#pragma once

#include <exception>
#include <functional>

namespace glimm::app {

// Gives the running application its name, version, desktop identity and icon.
void Initialize();

// Whether Qt will find a display to open windows on. Without one Qt aborts, so the
// program checks first and explains.
bool DisplayAvailable();
// Says, in one line on standard error, that there is no display and how to run headless.
// Returns the exit code to end with.
int ReportNoDisplay();

// Runs `body` and returns its exit code. A failure that escapes it is shown in an error
// box (on standard error before the application exists) and ends with exit code 1.
int RunGuarded(const std::function<int()>& body);
void ShowUnhandledException(std::exception_ptr failure);

} // namespace glimm::app
