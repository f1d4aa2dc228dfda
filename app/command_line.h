#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace glimm::app {

// How the window opens, as the command line asks.
struct StartOptions {
    // The memo's text; nothing keeps the memo's own starting text.
    std::optional<QString> text;
    // Start the board as if Switch had been clicked once.
    bool start = false;
    // Open full screen, the board filling the screen.
    bool fullScreen = false;
};

// What the command line comes to: either options to open the window with, or an exit
// status with what to print first (help or the version on standard output, a refusal as
// one line on standard error).
struct CommandLine {
    std::optional<StartOptions> options;
    int exitStatus = 0;
    QString standardOutput;
    QString standardError;
};

// The exit status for a command line or input that is refused.
inline constexpr int UsageError = 2;

// Reads `arguments` (the program's name first), and the message file if one is named:
// glimm [--start] [--fullscreen] [--file PATH | WORD...], -h/--help, -v/--version.
// Needs no QCoreApplication, so it can run before any window system is touched.
CommandLine ReadCommandLine(const QStringList& arguments);

// The program's arguments as text, before any QCoreApplication exists.
QStringList ProgramArguments(int argc, char* argv[]);

// Prints what `command` has to say on standard output and standard error; returns its
// exit status.
int Report(const CommandLine& command);

} // namespace glimm::app
