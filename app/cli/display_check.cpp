#include "cli/display_check.h"

#include <cstdio>

namespace glimm::app {

bool DisplayAvailable(const QList<QByteArray>& qtArguments)
{
    QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    for (qsizetype i = 1; i < qtArguments.size(); ++i) {
        const QByteArray& argument = qtArguments[i];
        if (argument == "-platform" || argument == "--platform") {
            platform = qtArguments.value(i + 1);
        } else if (argument.startsWith("-platform=") || argument.startsWith("--platform=")) {
            platform = argument.mid(argument.indexOf('=') + 1);
        }
    }
    const bool windowSystem =
        platform.isEmpty() || platform.startsWith("xcb") || platform.startsWith("wayland");
    return !windowSystem || !qEnvironmentVariableIsEmpty("DISPLAY") ||
           !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

int ReportNoDisplay()
{
    std::fputs("glimm: no display to open the window on (DISPLAY is not set); "
               "to run it without one, use: xvfb-run -a glimm\n",
               stderr);
    return 1;
}

} // namespace glimm::app
