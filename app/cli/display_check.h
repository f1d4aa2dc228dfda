#pragma once

#include <QByteArray>
#include <QList>

namespace glimm::app {

// Whether Qt may find a display to open windows on with the platform `qtArguments` (or
// the environment) name: one that needs no display, or a display named. Without one Qt
// aborts, so the program checks first and explains.
bool DisplayAvailable(const QList<QByteArray>& qtArguments);
// Says, in one line on standard error, that there is no display and how to run headless.
// Returns the exit code to end with.
int ReportNoDisplay();

} // namespace glimm::app
