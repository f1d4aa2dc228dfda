#pragma once

#include "cli/options.h"
#include "exit_status.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace glimm::app {

// The program's arguments as the system hands them over: bytes, which need not be UTF-8
// (file names need not be).
using Arguments = QList<QByteArray>;

// What the command line comes to: either options to open the window with, or an exit
// status with what to print first (help or the version on standard output, a refusal as
// one line on standard error).
struct CommandLine {
    std::optional<StartOptions> options;
    int exitStatus = 0;
    QString standardOutput;
    QString standardError;
    // What Qt is to read: the program's name and Qt's own options (-platform, -display,
    // -style, -reverse, ...), and nothing of the sign's text.
    Arguments qtArguments;
};

// The environment variable that holds the broker's password.
inline constexpr char MqttPasswordVariable[] = "GLIMM_MQTT_PASSWORD";
// The name of the broker's password among a service's credentials (systemd's
// LoadCredential=mqtt-password:FILE).
inline constexpr char MqttPasswordCredential[] = "mqtt-password";

// Reads `arguments` (the program's name first), and the message file if one is named:
// glimm [--start] [--fullscreen] [--interval MS] [--step 1|2] [--color COLOR]
// [--background COLOR] [--direction auto|ltr|rtl] [--cells square|dot] [--gap N]
// [--from-edge] [--render OUT [--size WxH] [--seconds N]]
// [--follow] [--mqtt ADDRESS [--mqtt-password-file FILE] [--mqtt-ca FILE]]
// [--file PATH | WORD...], --forget with --mqtt and --sign-id, -h/--help, -v/--version, and
// Qt's own options, with one dash or two. After `--` every argument is a word of the
// text. Needs no QCoreApplication, so it can run before any window system is touched.
CommandLine ReadCommandLine(const Arguments& arguments);
// The same, for arguments given as text (encoded as UTF-8).
CommandLine ReadCommandLine(const QStringList& arguments);

// The program's arguments as the system gave them.
Arguments ProgramArguments(int argc, char* argv[]);

// Prints what `command` has to say on standard output and standard error; returns its
// exit status, or Failure when standard output could not be written.
int Report(const CommandLine& command);

} // namespace glimm::app
