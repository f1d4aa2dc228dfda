/*
 * Turns the process's argument bytes into either start options with Qt's own arguments, or a text
 * and an exit status to end with. ReadCommandLine sorts the arguments one by one: words and the
 * program's options go into a Reading, mostly through the OwnOptions table, and Qt's options into
 * a separate list. judged then checks what only the whole line can show, calls readFeed for the
 * source of later texts, and reads the file or the words. A refusal travels back as a message,
 * which refuse makes into the result. Report prints such a result and gives the exit status.
 */
#include "cli/command_line.h"

#include "text/direction_name.h"
#include "text/font_family.h"
#include "text/message_text.h"
#include "version.h"

#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

namespace glimm::app {
namespace {

// The ranges and defaults here are plain text, not built from the constants that OwnOptions checks
// against, so a changed limit has to be changed here too. judged returns this text as standard
// output with status 0.
const QString Help = QStringLiteral(R"(Usage: glimm [--start] [--fullscreen] [--file PATH | WORD...]
             [--interval MS] [--step 1|2] [--color COLOR] [--background COLOR]
             [--direction auto|ltr|rtl] [--cells square|dot] [--gap N] [--from-edge]
             [--font FAMILY]
             [--follow | --mqtt ADDRESS [--mqtt-password-file FILE] [--mqtt-ca FILE]
                                [--mqtt-version 5|3.1.1] [--sign-id ID]
                                [--discovery [--discovery-prefix P]]]
       glimm --render OUT [--size WxH] [--seconds N] [--overwrite] [--file PATH | WORD...]
       glimm --forget --mqtt ADDRESS --sign-id ID [--mqtt-password-file FILE] [--mqtt-ca FILE]
                     [--mqtt-version 5|3.1.1]
Shows a text as an electronic sign board, or renders the sign to an animation.

  WORD...            show the words, joined by single spaces
  --file PATH        show the text of PATH (UTF-8, at most 1 MiB); - reads standard input
  --start            start the board at once, as if Switch had been clicked
  --fullscreen       open full screen, the board filling the screen
  --interval MS      milliseconds between steps, 10 to 10000 (120)
  --step 1|2         cell columns a step moves the text (2); 1 moves it more smoothly
  --color COLOR      the colour of lit cells: a name (red, orange) or #rrggbb (white)
  --background COLOR the colour of the board's ground (#808080); transparent, or
                     #aarrggbb, lets what lies behind show through
  --direction auto|ltr|rtl
                     which way the text reads, and so moves: ltr moves left, rtl
                     moves right; auto follows the text's first letter (auto)
  --cells square|dot square cells that touch (square), or round lamps as on a board
                     of LEDs (dot)
  --gap N            N blank cell columns between copies of the text, 0 to 1000 (0)
  --from-edge        each copy comes on at the board's far edge, not right after the
                     one before it
  --font FAMILY      draw the glyphs in this installed font family first (a condensed
                     face, a serif, Noto Nastaliq Urdu), in bold as the board's own;
                     faces made for a text's script stand in for what it lacks
  --render OUT       write the sign to OUT and open no window (no display needed):
                     NAME.gif or NAME.webp, an animation that loops for ever; a
                     directory (existing, or ending in /), numbered PNG frames;
                     - writes a GIF to standard output
  --size WxH         the rendered sign's size in pixels (640x96)
  --seconds N        render N seconds from the first step on, at most 600; without
                     it, one whole period of the sign, which loops without a jump
  --overwrite        replace the PNG frames of an earlier render in the directory
  --follow           with --file PATH: show the file's new text whenever it changes
                     (waiting for it, if it is not there yet);
                     with --file -: each line read from standard input is the text
  --mqtt mqtt[s]://[USER@]HOST[:PORT][,HOST[:PORT]...]/TOPIC
                     show each message on TOPIC, and on TOPIC/ID/text for this sign
                     alone (an empty one gives the room's back); start and pause on
                     TOPIC/switch and TOPIC/ID/switch; show notifications sent to
                     TOPIC/notify and TOPIC/ID/notify until TOPIC/dismiss or
                     TOPIC/ID/dismiss ends them; say running or paused on
                     TOPIC/ID/state and online or offline on TOPIC/ID/availability
                     (both retained), and what happened on TOPIC/ID/event (JSON).
                     Several hosts are the nodes of one cluster: the
                     sign moves to the next when it loses one. The password comes from
                     GLIMM_MQTT_PASSWORD, a service's credential mqtt-password, or:
  --mqtt-password-file FILE   the first line of FILE
  --mqtt-ca FILE     the certificate authority for mqtts:// (the system's otherwise)
  --mqtt-version 5|3.1.1
                     speak only this MQTT; without it, 5, or 3.1.1 with a broker that
                     has no 5
  --sign-id ID       this sign's name in the room: a-z, 0-9, _ and -, at most 64
                     (the host name); two signs on one broker need two
  --discovery        describe the sign to Home Assistant by MQTT discovery: its text,
                     a switch, a notify entity and its direction, under
                     homeassistant/ (retained)
  --discovery-prefix PREFIX   Home Assistant's discovery prefix, if not homeassistant
  --forget           clear every retained topic the sign ID published (its state,
                     availability and discovery configurations) and exit: for a sign
                     renamed or retired
  -h, --help         show this help and exit
  -v, --version      show the version and exit
  --                 every argument after it is a word of the text

Qt's own options (-platform, -display, -style, -reverse, ...) work as in any Qt program.
In the window: F11 switches full screen on and off, Escape leaves it, Ctrl+Q quits.
)");

// The options every Qt program reads for itself (QGuiApplication's, QApplication's and the
// X11 platform's), which take a value in the next argument or after '='.
constexpr std::array QtOptionsWithValue{
    "platform",    "platformpluginpath", "platformtheme", "plugin",  "qwindowgeometry", "geometry",
    "qwindowicon", "qwindowtitle",       "title",         "session", "display",         "name",
    "style",       "stylesheet",         "qmljsdebugger", "visual",  "ncols",
};
// And those that stand alone.
constexpr std::array QtFlags{"reverse", "widgetcount", "nograb", "dograb", "sync", "cmap"};
// What a command line has said so far: the options, and what can be judged only once the
// whole line is read.
struct Reading {
    // Filled while the arguments are read, except for its text, render and feed, which judged and
    // readFeed set once the line is complete.
    StartOptions options;
    // Kept in the order given; judged joins them with single spaces before decoding them as one
    // message.
    Arguments words;
    // Holds a value even for an empty name, which judged refuses; no value means that --file was
    // not given.
    std::optional<QByteArray> file;
    bool wantsHelp = false;
    bool wantsVersion = false;
    // Collects the render's settings in whatever order they come. judged copies it to
    // options.render only for a line that has --render and keeps the memory limit.
    RenderOptions render;
    // Set by --render alone. --size, --seconds and --overwrite fill render without setting it, and
    // judged then refuses the line.
    bool renders = false;
    // The first option given that goes with --render only.
    QByteArray renderOnly;
    bool follow = false;
    // This and the other broker options are kept as raw bytes, because --mqtt may come after the
    // options that depend on it; readFeed judges them together.
    std::optional<QByteArray> mqttAddress;
    std::optional<QByteArray> passwordFile;
    std::optional<QByteArray> caFile;
    std::optional<QByteArray> mqttVersion;
    std::optional<QByteArray> signId;
    bool discovery = false;
    // judged puts homeassistant here when --discovery came without a prefix, so by the time
    // readFeed runs a value means that discovery is wanted.
    std::optional<QByteArray> discoveryPrefix;
    bool forget = false;
};

using Refusal = std::optional<QString>;

// One of the program's own options: given as --name, and for one that takes a value as
// --name VALUE or --name=VALUE.
struct OwnOption {
    // Nothing and Value options are handled by the entry's read function. WholeNumber is parsed by
    // readOption itself, checked against least and most, and stored through number.
    enum class Takes { Nothing, Value, WholeNumber };
    // Which runs it goes with; the broker's options are judged together, in readFeed.
    enum class Goes { Anywhere, WithRenderOnly };

    // The name without its dashes. The table fills these fields with designated initialisers,
    // which must follow the order of declaration, so moving a field here means reordering the
    // entries too.
    const char* name;
    Takes takes = Takes::Nothing;
    Goes goes = Goes::Anywhere;
    // What its value is, for "--name needs ...".
    const char* valueIs = "a value";
    // A whole number: its range, what it counts, and where it goes.
    int least = 0;
    // Both ends of the range are accepted values.
    int most = 0;
    // A WholeNumber entry must set both this and number: readOption puts this word into its
    // message and stores the result through number.
    const char* counts = nullptr;
    // A pointer to member, so that the same code in readOption can store into whichever
    // StartOptions field the entry names.
    std::optional<int> StartOptions::*number = nullptr;
    // Anything else: reads it (with its value, when it takes one) into the reading.
    Refusal (*read)(Reading&, const QByteArray& value) = nullptr;
};

Refusal readColour(std::optional<QColor>& colour, const char* name, const QByteArray& value)
{
    // A value that cannot be parsed leaves an invalid colour in the option, but the refusal ends
    // the reading and those options are never returned.
    colour = QColor::fromString(QString::fromUtf8(value));
    if (!colour->isValid()) {
        return QStringLiteral("--%1: '%2' is not a colour; give a name such as red or #rrggbb")
            .arg(QLatin1String(name), displayName(value));
    }
    return std::nullopt;
}

Refusal readRenderTarget(Reading& reading, const QByteArray& value)
{
    const auto target = renderTargetFor(value);
    if (!target) {
        return QStringLiteral("--render: cannot tell what to write to '%1'; name a .gif or "
                              ".webp file, a directory for PNG frames, or - for a GIF on "
                              "standard output")
            .arg(displayName(value));
    }
    // --overwrite may have come before --render, so the flag already in the target is carried
    // over; a target built from the name alone would lose it.
    reading.render.target = {target->format, target->name, reading.render.target.replaceFrames};
    reading.renders = true;
    return std::nullopt;
}

Refusal readSize(Reading& reading, const QByteArray& value)
{
    // Lowering the case lets 640X96 split into 640 and 96 as 640x96 does. With any other number of
    // sides, as in 640 or 1x2x3, wide and high stay false and the value is refused.
    const QList<QByteArray> sides = value.toLower().split('x');
    bool wide = false;
    bool high = false;
    const int width = sides.size() == 2 ? sides[0].toInt(&wide) : 0;
    const int height = sides.size() == 2 ? sides[1].toInt(&high) : 0;
    // The upper limit is the same for both sides, but the lower one is not: a width of 1 is
    // enough, while the height has a minimum of its own.
    if (!wide || !high || width < 1 || height < RenderOptions::MinHeight ||
        width > RenderOptions::MaxSide || height > RenderOptions::MaxSide) {
        return QStringLiteral("--size takes WIDTHxHEIGHT in pixels, at least 1x%1 and at most "
                              "%2x%2, not '%3'")
            .arg(RenderOptions::MinHeight)
            .arg(RenderOptions::MaxSide)
            .arg(displayName(value));
    }
    reading.render.size = {width, height};
    return std::nullopt;
}

Refusal readSeconds(Reading& reading, const QByteArray& value)
{
    bool number = false;
    const double seconds = value.toDouble(&number);
    const qint64 limit = RenderOptions::MaxMilliseconds / 1000;
    // Written as !(seconds > 0) so that NaN, for which every such comparison is false, is refused
    // together with zero and negative numbers.
    if (!number || !(seconds > 0) || seconds > static_cast<double>(limit)) {
        return QStringLiteral("--seconds takes a number of seconds above 0 and at most %1, "
                              "not '%2'")
            .arg(limit)
            .arg(displayName(value));
    }
    // 1.5 seconds become 1500 milliseconds. A value such as 0.0001 would round to 0, so it is
    // raised to 1 and a length above zero stays above zero.
    reading.render.milliseconds = std::max<qint64>(1, qRound64(seconds * 1000));
    return std::nullopt;
}

// Keeps `value` in `field` for what is judged once the line is read.
template <std::optional<QByteArray> Reading::*field>
Refusal keep(Reading& reading, const QByteArray& value)
{
    // A repeated option replaces the earlier value, so the last one on the line counts, unlike
    // --file, which is refused the second time.
    reading.*field = value;
    return std::nullopt;
}

// Sets a flag of the reading, or of its options, for an option that takes nothing.
template <bool Reading::*flag> Refusal set(Reading& reading, const QByteArray&)
{
    reading.*flag = true;
    return std::nullopt;
}

// The twin of set for flags in StartOptions. The member pointer is a template argument, so each
// instance is a plain function that fits OwnOption::read; the unused value is there for the same
// reason.
template <bool StartOptions::*flag> Refusal setOption(Reading& reading, const QByteArray&)
{
    reading.options.*flag = true;
    return std::nullopt;
}

using Takes = OwnOption::Takes;
using Goes = OwnOption::Goes;

// The program's own options. -h/--help and -v/--version, which have a short form, and
// Qt's own are read apart.
const std::array OwnOptions{
    OwnOption{.name = "start", .read = setOption<&StartOptions::start>},
    OwnOption{.name = "fullscreen", .read = setOption<&StartOptions::fullScreen>},
    OwnOption{.name = "from-edge", .read = setOption<&StartOptions::enterFromEdge>},
    OwnOption{.name = "follow", .read = set<&Reading::follow>},
    OwnOption{.name = "discovery", .read = set<&Reading::discovery>},
    OwnOption{.name = "forget", .read = set<&Reading::forget>},
    OwnOption{.name = "overwrite",
              .goes = Goes::WithRenderOnly,
              .read = [](Reading& r, const QByteArray&) -> Refusal {
                  // Changes this one flag and leaves the rest of the target alone, so it works
                  // before or after --render.
                  r.render.target.replaceFrames = true;
                  return std::nullopt;
              }},
    OwnOption{.name = "file",
              .takes = Takes::Value,
              .valueIs = "a file name",
              .read = [](Reading& r, const QByteArray& value) -> Refusal {
                  // Tests whether a value was kept, not whether it is empty, so a second --file is
                  // refused even after an empty name.
                  if (r.file) {
                      return QStringLiteral("--file may be given only once");
                  }
                  r.file = value;
                  return std::nullopt;
              }},
    OwnOption{.name = "interval",
              .takes = Takes::WholeNumber,
              .least = TGlimmage::MinInterval,
              .most = TGlimmage::MaxInterval,
              .counts = "milliseconds",
              .number = &StartOptions::interval},
    OwnOption{.name = "gap",
              .takes = Takes::WholeNumber,
              .least = 0,
              .most = TGlimmage::MaxGap,
              .counts = "cell columns",
              .number = &StartOptions::gap},
    OwnOption{
        .name = "step",
        .takes = Takes::Value,
        .read = [](Reading& r, const QByteArray& value) -> Refusal {
            // Compared as text, so 01 or a value with a space is refused, and the toInt below
            // cannot fail.
            if (value != "1" && value != "2") {
                return QStringLiteral("--step takes 1 or 2, not '%1'").arg(displayName(value));
            }
            r.options.step = value.toInt();
            return std::nullopt;
        }},
    OwnOption{.name = "cells",
              .takes = Takes::Value,
              .read = [](Reading& r, const QByteArray& value) -> Refusal {
                  if (value != "square" && value != "dot") {
                      return QStringLiteral("--cells takes square or dot, not '%1'")
                          .arg(displayName(value));
                  }
                  // Only the two accepted words get this far, so whatever is not dot is square.
                  r.options.cellShape =
                      value == "dot" ? TGlimmage::TCellShape::Dot : TGlimmage::TCellShape::Square;
                  return std::nullopt;
              }},
    OwnOption{.name = "font",
              .takes = Takes::Value,
              .read = [](Reading& r, const QByteArray& value) -> Refusal {
                  // Stored before it is tested: an empty result means that no installed family
                  // matched, and the refusal then drops the options with it.
                  r.options.fontFamily = installedFontFamily(value);
                  if (!r.options.fontFamily) {
                      return QStringLiteral("--font: no installed face has the family '%1'; "
                                            "fc-list : family lists those that are")
                          .arg(displayName(value));
                  }
                  return std::nullopt;
              }},
    OwnOption{.name = "direction",
              .takes = Takes::Value,
              .read = [](Reading& r, const QByteArray& value) -> Refusal {
                  const auto direction = directionNamed(value.toStdString());
                  if (!direction) {
                      return QStringLiteral("--direction takes auto, ltr or rtl, not '%1'")
                          .arg(displayName(value));
                  }
                  r.options.direction = *direction;
                  return std::nullopt;
              }},
    OwnOption{.name = "color",
              .takes = Takes::Value,
              .read =
                  [](Reading& r, const QByteArray& value) {
                      // The option's name is passed along for the message, because a read function
                      // is not told which entry it serves.
                      return readColour(r.options.cellColor, "color", value);
                  }},
    OwnOption{.name = "background",
              .takes = Takes::Value,
              .read =
                  [](Reading& r, const QByteArray& value) {
                      return readColour(r.options.groundColor, "background", value);
                  }},
    OwnOption{.name = "render", .takes = Takes::Value, .read = readRenderTarget},
    OwnOption{
        .name = "size", .takes = Takes::Value, .goes = Goes::WithRenderOnly, .read = readSize},
    OwnOption{.name = "seconds",
              .takes = Takes::Value,
              .goes = Goes::WithRenderOnly,
              .read = readSeconds},
    OwnOption{.name = "mqtt", .takes = Takes::Value, .read = keep<&Reading::mqttAddress>},
    OwnOption{
        .name = "mqtt-password-file", .takes = Takes::Value, .read = keep<&Reading::passwordFile>},
    OwnOption{.name = "mqtt-ca", .takes = Takes::Value, .read = keep<&Reading::caFile>},
    OwnOption{.name = "mqtt-version", .takes = Takes::Value, .read = keep<&Reading::mqttVersion>},
    OwnOption{.name = "sign-id", .takes = Takes::Value, .read = keep<&Reading::signId>},
    OwnOption{
        .name = "discovery-prefix", .takes = Takes::Value, .read = keep<&Reading::discoveryPrefix>},
};

// How many letters must be added, dropped or changed to make `a` into `b`.
qsizetype editDistance(const QByteArray& a, const QByteArray& b)
{
    // Only one row of the usual distance table is kept. Before round i, row[j] is the distance
    // from the first i - 1 letters of a to the first j letters of b; it starts as 0, 1, 2 and so
    // on, the cost of building b from nothing.
    std::vector<qsizetype> row(static_cast<std::size_t>(b.size()) + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) {
        row[static_cast<std::size_t>(j)] = j;
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        // Holds the previous row's value one column to the left, which the writes to the row have
        // already replaced by the time it is needed.
        qsizetype diagonal = row[0];
        row[0] = i;
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const auto at = static_cast<std::size_t>(j);
            const qsizetype above = row[at];
            // The three choices are dropping a letter of a, adding a letter of b, and keeping or
            // changing one. From colour to color the u is dropped and the other letters are kept,
            // so the result is 1.
            row[at] = std::min({row[at] + 1, row[at - 1] + 1,
                                diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return row.back();
}

// The option that `name`, which is none, most likely misspells ("colour" for "color"), or
// nothing when none is close.
const char* likelyMeant(const QByteArray& name)
{
    const char* closest = nullptr;
    // A third of the letters may be wrong, and at most 2: colour, with 6 letters, allows 2, stat
    // allows 1, and a name of one or two letters allows 0 and so gets no suggestion.
    qsizetype best = std::min<qsizetype>(2, name.size() / 3);
    for (const OwnOption& option : OwnOptions) {
        const qsizetype distance = editDistance(name, option.name);
        // A distance of 0 is a known option in a form it does not take, such as -start or
        // --start=1, where suggesting the same name would not help. Each hit lowers the limit for
        // the rest, and on a tie the later entry wins.
        if (distance > 0 && distance <= best) {
            best = distance;
            closest = option.name;
        }
    }
    return closest;
}

// Reads `value` as `option` asks.
Refusal readOption(const OwnOption& option, Reading& reading, const QByteArray& value)
{
    if (option.takes == Takes::WholeNumber) {
        bool number = false;
        const int whole = value.toInt(&number);
        // toInt leaves number false for an empty value, for trailing letters and for a number too
        // large for an int. With --gap -1 the parsing succeeds, but -1 is below the least value of
        // 0 and is refused here.
        if (!number || whole < option.least || whole > option.most) {
            return QStringLiteral("--%1 takes %2 from %3 to %4, not '%5'")
                .arg(QLatin1String(option.name), QLatin1String(option.counts))
                .arg(option.least)
                .arg(option.most)
                .arg(displayName(value));
        }
        // A WholeNumber entry is finished at this point, so its read and goes fields are not
        // looked at.
        reading.options.*option.number = whole;
        return std::nullopt;
    }
    if (const auto refused = option.read(reading, value)) {
        return refused;
    }
    // Only noted, not refused, since --render may still follow later on the line; judged decides
    // when everything is read.
    if (option.goes == Goes::WithRenderOnly && reading.renderOnly.isEmpty()) {
        reading.renderOnly = option.name;
    }
    return std::nullopt;
}

// The file of the credential `name` that the service manager gave this process (systemd's
// $CREDENTIALS_DIRECTORY), or nothing where there is none.
QByteArray serviceCredential(const char* name)
{
    // An unset variable and an empty one both come back empty and mean that there is no
    // credential.
    const QByteArray directory = qgetenv("CREDENTIALS_DIRECTORY");
    if (directory.isEmpty()) {
        return {};
    }
    const QByteArray path = directory + '/' + name;
    // A missing file gives an empty path, so the caller has one test for both cases. The path is
    // decoded for the existence test only and returned as the bytes it was built from.
    return QFileInfo::exists(QString::fromLocal8Bit(path)) ? path : QByteArray();
}

// Where new texts come from while running, or why that is refused.
Refusal readFeed(Reading& reading)
{
    const bool follow = reading.follow;
    const std::optional<QByteArray>& file = reading.file;
    const std::optional<QByteArray>& address = reading.mqttAddress;
    const std::optional<QByteArray>& passwordFile = reading.passwordFile;
    const std::optional<QByteArray>& caFile = reading.caFile;
    const std::optional<QByteArray>& mqttVersion = reading.mqttVersion;
    const std::optional<QByteArray>& signId = reading.signId;
    const std::optional<QByteArray>& discoveryPrefix = reading.discoveryPrefix;
    // A reference into the reading, so the feed set below is what judged finds in its own options
    // afterwards.
    StartOptions& options = reading.options;
    // discoveryPrefix stands for --discovery as well, because judged has already given it a
    // default. When several of these options are present, the message names the first in the order
    // of the list below.
    if (!address && (passwordFile || caFile || mqttVersion || signId || discoveryPrefix)) {
        return QStringLiteral("--%1 goes with --mqtt")
            .arg(QLatin1String(passwordFile  ? "mqtt-password-file"
                               : caFile      ? "mqtt-ca"
                               : mqttVersion ? "mqtt-version"
                               : signId      ? "sign-id"
                                             : "discovery"));
    }
    // There is one feed for new texts, so the two sources exclude each other. From here on at most
    // one of them is set.
    if (follow && address) {
        return QStringLiteral("--follow and --mqtt cannot be used together");
    }
    if (follow) {
        if (!file) {
            return QStringLiteral("--follow needs --file PATH, or --file - for standard input");
        }
        // The name is kept in both cases, as - for standard input, and the broker's settings stay
        // empty.
        options.feed = FeedOptions{
            *file == "-" ? FeedOptions::Source::Input : FeedOptions::Source::File, *file, {}};
        return std::nullopt;
    }
    if (!address) {
        // Not a refusal: options.feed stays unset, and judged takes that to mean that no new texts
        // come.
        return std::nullopt;
    }
#ifdef GLIMM_WITHOUT_MQTT
    // --follow has returned before this point, so it still works in a build without MQTT; only an
    // --mqtt address is refused.
    return QStringLiteral("--mqtt: this glimm was built without MQTT");
#endif
    // The result is either the settings or a QString with the reason, which is passed on as the
    // refusal. After that test the std::get below cannot throw.
    auto parsed = parseMqttAddress(*address);
    if (const auto* why = std::get_if<QString>(&parsed)) {
        return *why;
    }
    MqttSettings mqtt = std::get<MqttSettings>(std::move(parsed));
    if (mqttVersion) {
        const auto protocol = mqttProtocolNamed(*mqttVersion);
        if (!protocol) {
            return QStringLiteral("--mqtt-version takes 5 or 3.1.1, not '%1'")
                .arg(shownValue(*mqttVersion));
        }
        // Without --mqtt-version the protocol stays as parseMqttAddress left it.
        mqtt.protocol = *protocol;
    }
    // An ID given by the user is refused when it does not fit, not adapted. Only the host name,
    // used when no ID is given, goes through defaultSignId.
    if (signId && !isSignId(*signId)) {
        return QStringLiteral("--sign-id takes one topic level of a-z, 0-9, _ and -, at most "
                              "%1 characters, not '%2'")
            .arg(MaxSignIdBytes)
            .arg(shownValue(*signId));
    }
    mqtt.signId = signId ? *signId : defaultSignId(QSysInfo::machineHostName().toUtf8());
    if (discoveryPrefix) {
        // An empty prefix or a slash at either end, as in /home or home/, is refused before the
        // topic test. The default homeassistant set by judged passes through here too.
        if (discoveryPrefix->isEmpty() || discoveryPrefix->startsWith('/') ||
            discoveryPrefix->endsWith('/') || !publishableTopic(*discoveryPrefix)) {
            return QStringLiteral("--discovery-prefix takes a topic without wildcards or "
                                  "control characters, not '%1'")
                .arg(shownValue(*discoveryPrefix));
        }
        mqtt.discoveryPrefix = *discoveryPrefix;
    }
    // Three places are tried and the first that applies is used: the file, the environment
    // variable, then the service's credential. A password belongs to a user. Without one in the
    // address, a file is refused, the variable brings a warning, and the credential is passed over
    // silently.
    if (passwordFile) {
        if (mqtt.user.isEmpty()) {
            return QStringLiteral("--mqtt-password-file needs a user in the address "
                                  "(mqtt://USER@HOST/TOPIC)");
        }
        auto password = readPasswordFile(*passwordFile);
        if (const auto* why = std::get_if<QString>(&password)) {
            return *why;
        }
        mqtt.password = std::get<QByteArray>(std::move(password));
    } else if (qEnvironmentVariableIsSet(MqttPasswordVariable)) {
        // The variable applies as soon as it is set, even to an empty text, and the credential is
        // then not looked for, whether or not the address names a user.
        if (mqtt.user.isEmpty()) {
            std::fprintf(stderr,
                         "glimm: warning: %s is set, but the address names no user "
                         "(mqtt://USER@HOST/TOPIC): the password is not used\n",
                         MqttPasswordVariable);
        } else {
            mqtt.password = qgetenv(MqttPasswordVariable);
        }
    } else if (const QByteArray credential = serviceCredential(MqttPasswordCredential);
               !credential.isEmpty() && !mqtt.user.isEmpty()) {
        // A service's credential (systemd's LoadCredential=), readable by the sign alone.
        auto password = readPasswordFile(credential);
        if (const auto* why = std::get_if<QString>(&password)) {
            return *why;
        }
        mqtt.password = std::get<QByteArray>(std::move(password));
    }
    if (caFile) {
        if (!mqtt.tls) {
            return QStringLiteral("--mqtt-ca goes with an mqtts:// address");
        }
        // A returned text is the reason against the file; an empty result lets it through.
        if (const auto why = checkAuthorityFile(*caFile)) {
            return *why;
        }
        mqtt.caFile = *caFile;
    }
    // Set last, so that every refusal above leaves options.feed unset. The settings are moved out,
    // and mqtt must not be read after this line.
    options.feed = FeedOptions{FeedOptions::Source::Broker, {}, std::move(mqtt)};
    return std::nullopt;
}

CommandLine refuse(const QString& why)
{
    // The fields are, in order, the options, the exit status, standard output, standard error and
    // Qt's arguments. Missing options mean that there is nothing to run.
    return {std::nullopt, UsageError, {}, QStringLiteral("glimm: %1\n").arg(why), {}};
}

// `argument` without its one or two leading dashes, up to any '='.
QByteArray optionName(const QByteArray& argument)
{
    // --color=red loses two characters and is cut at the = to give color; -platform loses one and
    // is returned whole.
    QByteArray name = argument.mid(argument.startsWith("--") ? 2 : 1);
    const qsizetype equals = name.indexOf('=');
    return equals < 0 ? name : name.first(equals);
}

// The length is a template argument, so that one function serves both of Qt's lists. Names are
// compared by content and must match in full.
template <std::size_t N>
bool isOneOf(const QByteArray& name, const std::array<const char*, N>& names)
{
    for (const char* known : names) {
        if (name == known) {
            return true;
        }
    }
    return false;
}

// What the whole line comes to, once every argument is read: the options and Qt's
// arguments, or a refusal of what does not go together.
CommandLine judged(Reading reading, Arguments qt)
{
    StartOptions& options = reading.options;
    // Comes before the checks below, so --help --overwrite prints the help although --overwrite
    // alone is refused. A bad value is different: ReadCommandLine refuses it before this function
    // is called. With both --help and --version, the help is shown.
    if (reading.wantsHelp) {
        return {std::nullopt, 0, Help, {}, {}};
    }
    if (reading.wantsVersion) {
        return {std::nullopt,
                0,
                QStringLiteral("Glimm %1\n").arg(QLatin1String(GLIMM_VERSION)),
                {},
                {}};
    }
    // renderOnly holds the first option that needs --render, wherever it stood on the line.
    if (!reading.renders && !reading.renderOnly.isEmpty()) {
        return refuse(
            QStringLiteral("--%1 goes with --render").arg(QLatin1String(reading.renderOnly)));
    }
    if (reading.renders) {
        if (options.start || options.fullScreen) {
            return refuse(QStringLiteral("--render opens no window: --start and --fullscreen "
                                         "do not go with it"));
        }
        // The list starts with the program's name, so a second entry means that a Qt option was
        // given, and qt[1] is the first of them.
        if (qt.size() > 1) {
            // Qt's options take the next word as their value: a word of the text would
            // be lost to one silently.
            return refuse(QStringLiteral("--render opens no window: Qt's option '%1' does not "
                                         "go with it")
                              .arg(displayName(qt[1])));
        }
        const RenderOptions& render = reading.render;
        // Compared in exact bytes; the message shifts both numbers right by 20 to show whole MiB,
        // rounded down.
        if (render.memoryBytes() > RenderOptions::MaxMemoryBytes) {
            return refuse(QStringLiteral("a render of %1x%2 pixels to %3 would take about "
                                         "%4 MiB of memory, more than the %5 MiB a render may "
                                         "take; give a smaller --size")
                              .arg(render.size.width())
                              .arg(render.size.height())
                              .arg(displayName(render.target.name))
                              .arg(render.memoryBytes() >> 20)
                              .arg(RenderOptions::MaxMemoryBytes >> 20));
        }
        options.render = render;
    }
    if (reading.discoveryPrefix && !reading.discovery) {
        return refuse(QStringLiteral("--discovery-prefix goes with --discovery"));
    }
    if (reading.discovery && !reading.discoveryPrefix) {
        // Filled in before readFeed runs, so that --discovery without --mqtt is refused there, and
        // with it the prefix reaches the broker's settings.
        reading.discoveryPrefix = QByteArrayLiteral("homeassistant");
    }
    // Must come before the checks below, which ask whether there is a feed and of which kind.
    if (const auto refused = readFeed(reading)) {
        return refuse(*refused);
    }
    if (reading.forget) {
        // The ID is looked for in the reading and not in the broker's settings, because readFeed
        // fills those from the host name when none was given. Here the user has to name the sign.
        if (!options.feed || options.feed->source != FeedOptions::Source::Broker ||
            !reading.signId) {
            return refuse(QStringLiteral("--forget needs --mqtt ADDRESS and --sign-id ID: the "
                                         "sign whose retained topics are to be cleared"));
        }
        if (reading.renders || options.start || options.fullScreen || reading.file ||
            !reading.words.isEmpty()) {
            return refuse(QStringLiteral("--forget clears a sign's topics and opens no window: "
                                         "it takes no text, --render, --start or --fullscreen"));
        }
        // A reference into options, so the changes below are part of what is returned.
        MqttSettings& mqtt = options.feed->mqtt;
        mqtt.forget = true;
        // The configurations are cleared whether the sign published them or not: nothing
        // of a retired sign may stay in Home Assistant.
        if (mqtt.discoveryPrefix.isEmpty()) {
            mqtt.discoveryPrefix = QByteArrayLiteral("homeassistant");
        }
        // Returns before any text is handled; a line with a file or words has been refused above.
        return {options, 0, {}, {}, qt};
    }
    // Placed after the --forget branch, which has its own message for --render.
    if (reading.renders && options.feed) {
        return refuse(QStringLiteral("--render writes what the text is now: --follow and "
                                     "--mqtt do not go with it"));
    }
    // A file or words may go with --mqtt as well: they are read once here, and the feed is for
    // what comes later.
    if (const auto& file = reading.file) {
        if (!reading.words.isEmpty()) {
            return refuse(QStringLiteral("--file and words cannot be used together"));
        }
        // Catches --file= and --file '' before the name is used to look for or open a file, also
        // with --follow.
        if (file->isEmpty()) {
            return refuse(QStringLiteral("--file needs a file name, not an empty one"));
        }
        // Reading standard input here would wait for its end and use up the lines meant for the
        // feed.
        if (options.feed && options.feed->source == FeedOptions::Source::Input) {
            // The lines are read as they come, once the window is up; until the first,
            // the sign is blank.
            options.text = QString();
            return {options, 0, {}, {}, qt};
        }
        struct stat status {};
        // Only a file that does not exist is waited for. Any other failure of stat goes on to
        // readMessageFile, whose error ends the program with a reason. errno is tested right after
        // stat, while it still holds that call's result.
        if (options.feed && options.feed->source == FeedOptions::Source::File &&
            ::stat(file->constData(), &status) != 0 && errno == ENOENT) {
            // At boot the file often comes later than the sign: the board is blank until
            // it does.
            options.text = QString();
            return {options, 0, {}, {}, qt};
        }
        // Without --follow, - arrives here too and is read to become the one text; the message
        // then says standard input in place of the name.
        const MessageText message = readMessageFile(*file);
        if (!message.ok()) {
            const QString shown =
                *file == "-" ? QStringLiteral("standard input") : displayName(*file);
            return refuse(QStringLiteral("%1: %2").arg(shown, message.error));
        }
        options.text = message.text;
    } else if (!reading.words.isEmpty()) {
        // The words are a message like any other, under the same rules.
        const MessageText message = decodeMessage(reading.words.join(' '));
        if (!message.ok()) {
            return refuse(QStringLiteral("the words: %1").arg(message.error));
        }
        options.text = message.text;
    }
    // With neither a file nor words, options.text is left as it was.
    return {options, 0, {}, {}, qt};
}

} // namespace

// The arguments are read as the bytes the system gave, not through QCommandLineParser:
// that takes QStrings decoded from the locale, which would change a file name or a word
// that is not valid in it before it could be read as given, and it has no room for Qt's
// own options to pass through to the application untouched.
CommandLine ReadCommandLine(const Arguments& arguments)
{
    // Qt expects the program's name first. An empty argument list gets glimm in its place, and the
    // loop below, starting at 1, then has nothing to read.
    Arguments qt{arguments.value(0, QByteArrayLiteral("glimm"))};
    Reading reading;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QByteArray& argument = arguments[i];
        if (argument == "--") {
            // Everything after -- is taken without a look at its dashes; when -- is the last
            // argument, nothing is added.
            reading.words += arguments.mid(i + 1);
            break;
        }
        // A lone - is a word. The one in --file - does not come here, since the option takes the
        // next argument itself.
        if (!argument.startsWith('-') || argument == "-") {
            reading.words += argument;
            continue;
        }
        const QByteArray name = optionName(argument);
        const bool hasValue = argument.contains('=');
        const auto own = std::find_if(OwnOptions.begin(), OwnOptions.end(),
                                      [&name](const OwnOption& o) { return name == o.name; });
        // Qt's options are recognised with one dash or two, while the program's own long options
        // need two. Both the option and its value are passed on as they were given.
        if (isOneOf(name, QtOptionsWithValue)) {
            qt += argument;
            if (!hasValue) {
                if (i + 1 == arguments.size()) {
                    return refuse(QStringLiteral("option '%1' needs a value. Try 'glimm --help'.")
                                      .arg(displayName(argument)));
                }
                // Qt will take the next argument as the value, so it is skipped here as well. In
                // -platform offscreen, the second argument would otherwise become a word of the
                // text.
                qt += arguments[++i];
            }
        } else if (isOneOf(name, QtFlags) && !hasValue) {
            qt += argument;
        } else if (argument == "-h" || argument == "--help") {
            reading.wantsHelp = true;
        } else if (argument == "-v" || argument == "--version") {
            reading.wantsVersion = true;
        } else if (own != OwnOptions.end() && own->takes == Takes::Nothing &&
                   argument == "--" + name) {
            // The result can be dropped, because no entry that takes nothing ever refuses. The
            // comparison with -- and the name keeps out -start and --start=1, which end as unknown
            // options.
            readOption(*own, reading, {});
        } else if (own != OwnOptions.end() && own->takes != Takes::Nothing &&
                   argument.startsWith("--")) {
            if (!hasValue && i + 1 == arguments.size()) {
                return refuse(QStringLiteral("--%1 needs %2. Try 'glimm --help'.")
                                  .arg(QLatin1String(name), QLatin1String(own->valueIs)));
            }
            // Only the first = separates, so --file=a=b gives a=b. Otherwise the next argument is
            // used up whatever it looks like, which lets --gap -1 reach the range check.
            const QByteArray value =
                hasValue ? argument.mid(argument.indexOf('=') + 1) : arguments[++i];
            if (const auto refused = readOption(*own, reading, value)) {
                return refuse(*refused);
            }
        } else if (const char* meant = likelyMeant(name)) {
            return refuse(QStringLiteral("unknown option '%1' (did you mean '--%2'?). Try "
                                         "'glimm --help'.")
                              .arg(displayName(argument), QLatin1String(meant)));
        } else {
            return refuse(QStringLiteral("unknown option '%1'. Try 'glimm --help'.")
                              .arg(displayName(argument)));
        }
    }
    // Reached only when no argument was refused; both objects are handed over and not used again
    // here.
    return judged(std::move(reading), std::move(qt));
}

CommandLine ReadCommandLine(const QStringList& arguments)
{
    Arguments bytes;
    for (const QString& argument : arguments) {
        // Encoded as UTF-8, which the readers of colours and sizes above expect, and not in the
        // locale's encoding.
        bytes += argument.toUtf8();
    }
    return ReadCommandLine(bytes);
}

Arguments ProgramArguments(int argc, char* argv[])
{
    Arguments arguments;
    for (int i = 0; i < argc; ++i) {
        // Copies the bytes up to the terminating zero without decoding them, so the list does not
        // depend on argv afterwards.
        arguments += QByteArray(argv[i]);
    }
    return arguments;
}

int Report(const CommandLine& command)
{
    const QByteArray output = command.standardOutput.toLocal8Bit();
    std::fputs(command.standardError.toLocal8Bit().constData(), stderr);
    // Cleared so that a value found after a failed write comes from the write and not from an
    // earlier call.
    errno = 0;
    // An empty output passes, as fwrite then returns the 0 that is expected. The flush belongs to
    // the test because output is buffered: a full disk may show only when the buffer is written
    // out.
    const bool written = std::fwrite(output.constData(), 1, static_cast<std::size_t>(output.size()),
                                     stdout) == static_cast<std::size_t>(output.size()) &&
                         std::fflush(stdout) == 0;
    if (!written) {
        std::fprintf(stderr, "glimm: cannot write to standard output: %s\n",
                     errno != 0 ? std::strerror(errno) : "write failed");
        // Replaces the command's own status, so that a --help whose text was lost does not end as
        // a success.
        return Failure;
    }
    return command.exitStatus;
}

} // namespace glimm::app
