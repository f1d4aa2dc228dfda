/*
 * Sets the application's identity, judges from the environment whether a display can be expected,
 * and turns an escaped exception into a message and exit code 1. RunGuarded hands what it catches
 * to ShowUnhandledException, which picks a message box or standard error by whether a QApplication
 * exists.
 */
#include "application.h"

#include <glimm/exception_handler.h>

#include "app_icon.h"
#include "version.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>

namespace glimm::app {

void Initialize()
{
    QApplication::setApplicationName(QStringLiteral("Glimm"));
    QApplication::setApplicationDisplayName(QStringLiteral("Glimm"));
    QApplication::setApplicationVersion(QStringLiteral(GLIMM_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(GLIMM_APP_ID));
    QApplication::setWindowIcon(AppIcon());
}

bool DisplayAvailable()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    // An unset platform counts as a window system; any other value, such as offscreen, makes the
    // answer true whatever DISPLAY says.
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

int RunGuarded(const std::function<int()>& body)
{
    try {
        return body();
    } catch (...) {
        ShowUnhandledException(std::current_exception());
        return 1;
    }
}

void ShowUnhandledException(std::exception_ptr failure)
{
    const QString message = exceptionMessage(failure);
    // The cast also gives null for a plain QCoreApplication, which cannot show a box.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "glimm: %s\n", qPrintable(message));
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Glimm"), message, QMessageBox::Ok);
    box.exec();
}

} // namespace glimm::app
