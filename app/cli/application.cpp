#include "cli/application.h"

#include "version.h"
#include "window/app_icon.h"

#include <QApplication>
#include <QByteArrayView>
#include <cstdio>
#include <cstdlib>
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

} // namespace glimm::app
