#include "cli/application.h"

#include <glimm/exception_handler.h>

#include "window/app_icon.h"
#include "version.h"

#include <QApplication>
#include <QByteArrayView>
#include <QMessageBox>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace glimm::app {

void Initialize()
{
    QApplication::setApplicationName(QStringLiteral("Glimm"));
    QApplication::setApplicationDisplayName(QStringLiteral("Glimm"));
    QApplication::setApplicationVersion(QStringLiteral(GLIMM_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(GLIMM_APP_ID));
    QApplication::setWindowIcon(AppIcon());
}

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

namespace {

QtMessageHandler handlerBeforeStart = nullptr;

// What was said while the platform started, held back until it is known to have started.
struct HeldMessage {
    QtMsgType type;
    QByteArray file;
    int line;
    QByteArray function;
    const char* category;
    QString message;
};
std::vector<HeldMessage> heldMessages;

void guardPlatformStart(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg) {
        // The first thing said is the reason ("could not connect to display :1"); what
        // follows is Qt's advice for a broken installation.
        const QString reason = heldMessages.empty() ? message : heldMessages.front().message;
        std::fprintf(stderr,
                     "glimm: cannot open the window: %s; to run it without a display, use: "
                     "xvfb-run -a glimm\n",
                     qPrintable(reason.section(u'\n', 0, 0).trimmed()));
        // Qt would abort after this handler: nothing more of it may run or print.
        std::_Exit(1);
    }
    heldMessages.push_back(
        {type, context.file, context.line, context.function, context.category, message});
}

} // namespace

PlatformStartGuard::PlatformStartGuard()
{
    heldMessages.clear();
    handlerBeforeStart = qInstallMessageHandler(guardPlatformStart);
}

PlatformStartGuard::~PlatformStartGuard()
{
    qInstallMessageHandler(handlerBeforeStart);
    // Started: what was said goes where it would have gone, but Qt's platform chatter.
    for (const HeldMessage& held : heldMessages) {
        if (held.category != nullptr && QByteArrayView(held.category).startsWith("qt.qpa")) {
            continue;
        }
        // Sessions without a login (ssh, cron, containers) have no runtime directory, and
        // Qt says so; the program keeps nothing there.
        if (held.message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) {
            continue;
        }
        const QMessageLogContext context(held.file.constData(), held.line,
                                         held.function.constData(), held.category);
        qt_message_output(held.type, context, held.message);
    }
    heldMessages.clear();
}

ArgumentVector::ArgumentVector(QList<QByteArray> arguments)
    : arguments_(std::move(arguments))
    , argc_(static_cast<int>(arguments_.size()))
{
    for (QByteArray& argument : arguments_) {
        pointers_.push_back(argument.data());
    }
    pointers_.push_back(nullptr);
}

ProgramApplication::ProgramApplication(QList<QByteArray> qtArguments)
    : arguments_(std::move(qtArguments))
{
    const PlatformStartGuard guard;
    application_ = std::make_unique<QApplication>(arguments_.argc(), arguments_.argv());
}

ProgramApplication::~ProgramApplication() = default;

void FillClosedStandardStreams()
{
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (::fcntl(stream, F_GETFD) < 0 && errno == EBADF) {
            // Standard output opened for reading only: what the program would print there
            // (help, a GIF) still fails as it would have, and is said on standard error.
            const int nothing =
                ::open("/dev/null", stream == STDERR_FILENO ? O_WRONLY : O_RDONLY);
            // open() takes the lowest free number, which is this one.
            if (nothing >= 0 && nothing != stream) {
                ::dup2(nothing, stream);
                ::close(nothing);
            }
        }
    }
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
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) {
        std::fprintf(stderr, "glimm: %s\n", qPrintable(message));
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Glimm"), message, QMessageBox::Ok);
    box.exec();
}

} // namespace glimm::app
