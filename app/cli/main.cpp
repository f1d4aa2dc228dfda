#include "cli/application.h"
#include "cli/command_line.h"
#include "cli/display_check.h"
#include "cli/forget_command.h"
#include "cli/render_command.h"
#include "cli/standard_streams.h"
#include "cli/startup.h"
#include "feeds/text_feed.h"
#include "window/failure_box.h"
#include "window/style_manager.h"
#include "window/unit1.h"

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
    if (const auto why = FeedRefusal(*command.options)) {
        std::fprintf(stderr, "glimm: %s\n", qPrintable(*why));
        return UsageError;
    }
    if (command.options->feed && command.options->feed->mqtt.forget) {
        return RunForget(command.qtArguments.value(0), command.options->feed->mqtt);
    }
    if (command.options->render) {
        return RunRender(command.qtArguments.value(0), *command.options);
    }
    if (!DisplayAvailable(command.qtArguments)) {
        return ReportNoDisplay();
    }
    const ProgramApplication application(command.qtArguments);
    if (command.options->feed && command.options->feed->source == FeedOptions::Source::Broker &&
        MqttClientProgram().isEmpty()) {
        std::fputs(MqttClientMissing, stderr);
        return Failure;
    }
    return RunGuarded([&command] {
        Initialize();
        TStyleManager().TrySetStyle(QStringLiteral("Charcoal Dark Slate"), true);
        TForm1 Form1;
        ShowMainWindow(Form1, *command.options);
        const auto feed = StartFeed(Form1, *command.options);
        if (feed) {
            QObject::connect(feed.get(), &TextFeed::failed, [](const QString& why) {
                std::fprintf(stderr, "glimm: %s\n", qPrintable(why));
                QCoreApplication::exit(Failure);
            });
        }
        return QApplication::exec();
    });
}
