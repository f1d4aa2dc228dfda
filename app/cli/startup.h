#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

namespace glimm {
class TGlimmage;
}

namespace glimm::app {

class TextFeed;
class TForm1;
struct StartOptions;

// Gives `board` the pace and colours the command line asks for; the rest stays as it is.
void ApplyLook(TGlimmage& board, const StartOptions& options);

// Shows the main window as the command line asks: with its text in the memo, its look,
// full screen, and started as if Switch had been clicked.
void ShowMainWindow(TForm1& form, const StartOptions& options);

// The MQTT client program that a sign fed by a broker starts, or nothing when it is not
// where it belongs (a broken installation), and the line that says so.
QByteArray MqttClientProgram();
inline constexpr char MqttClientMissing[] =
    "glimm: cannot find glimm-mqtt-client, which --mqtt needs; reinstall Glimm\n";

// Why the feed the command line names cannot run, in a few words (settings of a broker
// past what MQTT or the client takes); nothing when it can, or when it names none.
std::optional<QString> FeedRefusal(const StartOptions& options);

// Starts taking new texts for `form` from where the command line says (a followed file,
// standard input, a broker), or nothing when it names none. The feed must go before the
// form.
std::unique_ptr<TextFeed> StartFeed(TForm1& form, const StartOptions& options);

// Wires `feed` to `form` as StartFeed does: its texts reach the window paced (see
// TextPacer), its switches the board, and it hears whether the board runs.
void ConnectFeed(TForm1& form, TextFeed& feed);

} // namespace glimm::app
