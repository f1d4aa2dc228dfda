#pragma once

#include "exit_status.h"
#include "feeds/mqtt_settings.h"
#include "render/render_options.h"

#include <glimm/glimmage.h>

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <optional>

namespace glimm::app {

// Where new texts come from while the sign runs.
struct FeedOptions {
    enum class Source { File, Input, Broker };
    Source source = Source::File;
    // The followed file, for Source::File.
    QByteArray path;
    MqttSettings mqtt;
};

// How the window opens, as the command line asks.
struct StartOptions {
    // The memo's text; nothing keeps the memo's own starting text.
    std::optional<QString> text;
    // Start the board as if Switch had been clicked once.
    bool start = false;
    // Open full screen, the board filling the screen.
    bool fullScreen = false;
    // The board's pace and colours; the board's own defaults where not given.
    std::optional<int> interval;
    std::optional<int> step;
    std::optional<QColor> cellColor;
    std::optional<QColor> groundColor;
    // Which way the text reads and the board moves.
    std::optional<TGlimmage::TDirection> direction;
    std::optional<TGlimmage::TCellShape> cellShape;
    // Blank columns between copies, and copies that come on at the far edge.
    std::optional<int> gap;
    bool enterFromEdge = false;
    // Render the sign to files and open no window.
    std::optional<RenderOptions> render;
    // Take new texts while running, from a followed file, standard input or a broker.
    std::optional<FeedOptions> feed;
};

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

// Reads `arguments` (the program's name first), and the message file if one is named:
// glimm [--start] [--fullscreen] [--interval MS] [--step 1|2] [--color COLOR]
// [--background COLOR] [--direction auto|ltr|rtl] [--cells square|dot] [--gap N]
// [--from-edge] [--render OUT [--size WxH] [--seconds N]]
// [--follow] [--mqtt ADDRESS [--mqtt-password-file FILE] [--mqtt-ca FILE]]
// [--file PATH | WORD...], -h/--help, -v/--version, and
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
