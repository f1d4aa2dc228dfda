/*
 * Runs the program from command line to event loop. Whatever can be settled without the window,
 * such as a bad command line, a render or a lacking display, returns before the QApplication here
 * is made. The window and its feed then live inside the guarded function until the loop ends.
 */
#include "application.h"
#include "command_line.h"
#include "sign_render.h"
#include "startup.h"
#include "style_manager.h"
#include "text_feed.h"
#include "unit1.h"

#include <QApplication>
#include <cstdio>
#include <optional>

int main(int argc, char* argv[])
{
    using namespace glimm::app;
    FillClosedStandardStreams();
    const CommandLine command = ReadCommandLine(ProgramArguments(argc, argv));
    if (!command.options) {
        return Report(command);
    }
    if (command.options->render) {
        return RunRender(command.qtArguments.value(0), *command.options);
    }
    if (!DisplayAvailable(command.qtArguments)) {
        return ReportNoDisplay();
    }
    // Qt reads its own options and nothing of the sign's text.
    ArgumentVector qtArguments(command.qtArguments);
    // Held in an optional so that it can end right after the QApplication constructor, while the
    // application itself lives on.
    std::optional<PlatformStartGuard> guard(std::in_place);
    QApplication application(qtArguments.argc(), qtArguments.argv());
    guard.reset();
    if (command.options->feed && command.options->feed->source == FeedOptions::Source::Broker &&
        MqttClientProgram().isEmpty()) {
        std::fputs("glimm: cannot find glimm-mqtt-client, which --mqtt needs; reinstall Glimm\n",
                   stderr);
        return Failure;
    }
    return RunGuarded([&command] {
        Initialize();
        TStyleManager().TrySetStyle(QStringLiteral("Charcoal Dark Slate"), true);
        TForm1 Form1;
        ShowMainWindow(Form1, *command.options);
        // Declared after the form, so it is destroyed before it. It may be empty.
        const auto feed = StartFeed(Form1, *command.options);
        if (feed) {
            QObject::connect(feed.get(), &TextFeed::failed, [](const QString& why) {
                std::fprintf(stderr, "glimm: %s\n", qPrintable(why));
                // Makes exec() below return Failure.
                QCoreApplication::exit(Failure);
            });
        }
        return QApplication::exec();
    });
}
