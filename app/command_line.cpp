#include "command_line.h"

#include "message_text.h"
#include "version.h"

#include <QCommandLineParser>
#include <cstdio>

namespace glimm::app {
namespace {

const QString Help = QStringLiteral(R"(Usage: glimm [--start] [--fullscreen] [--file PATH | WORD...]
Shows a text as an electronic sign board.

  WORD...          show the words, joined by single spaces
  --file PATH      show the text of PATH (UTF-8, at most 1 MiB); - reads standard input
  --start          start the board at once, as if Switch had been clicked
  --fullscreen     open full screen, the board filling the screen
  -h, --help       show this help and exit
  -v, --version    show the version and exit

In the window: F11 switches full screen on and off, Escape leaves it, Ctrl+Q quits.
)");

CommandLine refuse(const QString& why)
{
    return {std::nullopt, UsageError, {}, QStringLiteral("glimm: %1\n").arg(why)};
}

} // namespace

CommandLine ReadCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
    const QCommandLineOption version(QStringList{QStringLiteral("v"), QStringLiteral("version")});
    const QCommandLineOption start(QStringLiteral("start"));
    const QCommandLineOption fullScreen(QStringLiteral("fullscreen"));
    const QCommandLineOption file(QStringLiteral("file"), QString(), QStringLiteral("PATH"));
    parser.addOptions({help, version, start, fullScreen, file});

    if (!parser.parse(arguments)) {
        return refuse(parser.errorText() + QStringLiteral(" Try 'glimm --help'."));
    }
    if (parser.isSet(help)) {
        return {std::nullopt, 0, Help, {}};
    }
    if (parser.isSet(version)) {
        return {
            std::nullopt, 0, QStringLiteral("Glimm %1\n").arg(QLatin1String(GLIMM_VERSION)), {}};
    }

    StartOptions options;
    options.start = parser.isSet(start);
    options.fullScreen = parser.isSet(fullScreen);
    const QStringList words = parser.positionalArguments();
    if (parser.isSet(file)) {
        const QStringList paths = parser.values(file);
        if (paths.size() > 1) {
            return refuse(QStringLiteral("--file may be given only once"));
        }
        if (!words.isEmpty()) {
            return refuse(QStringLiteral("--file and words cannot be used together"));
        }
        const QString& path = paths.front();
        const MessageText message = readMessageFile(path);
        if (!message.ok()) {
            const QString name =
                path == QLatin1String("-") ? QStringLiteral("standard input") : path;
            return refuse(QStringLiteral("%1: %2").arg(name, message.error));
        }
        options.text = message.text;
    } else if (!words.isEmpty()) {
        options.text = words.join(u' ');
    }
    return {options, 0, {}, {}};
}

QStringList ProgramArguments(int argc, char* argv[])
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i) {
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    return arguments;
}

int Report(const CommandLine& command)
{
    std::fputs(command.standardOutput.toLocal8Bit().constData(), stdout);
    std::fputs(command.standardError.toLocal8Bit().constData(), stderr);
    return command.exitStatus;
}

} // namespace glimm::app
