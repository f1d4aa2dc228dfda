#include "cli/startup.h"

#include <glimm/glimmage.h>

#include "cli/command_line.h"
#include "feeds/followed_file.h"
#include "feeds/input_lines.h"
#include "feeds/mqtt_feed.h"
#include "feeds/mqtt_settings_record.h"
#include "feeds/text_pacer.h"
#include "window/message_memo.h"
#include "window/notifier.h"
#include "window/unit1.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFont>
#include <QPlainTextEdit>
#include <QPushButton>
#include <unistd.h>

namespace glimm::app {

void ApplyLook(TGlimmage& board, const StartOptions& options)
{
    if (options.interval) {
        board.setInterval(*options.interval);
    }
    if (options.step) {
        board.setStep(*options.step);
    }
    if (options.cellColor) {
        board.setCellColor(*options.cellColor);
    }
    if (options.groundColor) {
        board.setGroundColor(*options.groundColor);
    }
    if (options.direction) {
        board.setDirection(*options.direction);
    }
    if (options.cellShape) {
        board.setCellShape(*options.cellShape);
    }
    if (options.fontFamily) {
        board.setFont(QFont(*options.fontFamily));
    }
    if (options.gap) {
        board.setGap(*options.gap);
    }
    if (options.enterFromEdge) {
        board.setEnterFromEdge(true);
    }
}

void ShowMainWindow(TForm1& form, const StartOptions& options)
{
    if (options.text) {
        form.Memo1->setMessage(*options.text);
    }
    ApplyLook(*form.Glimmage1, options);
    if (options.feed && options.feed->source == FeedOptions::Source::Broker) {
        // Two signs on one machine (two screens, say) are told apart by their names.
        form.setWindowTitle(
            QStringLiteral("%1 \u2014 Glimm").arg(QString::fromUtf8(options.feed->mqtt.signId)));
    }
    if (options.fullScreen) {
        form.setFullScreen(true);
    }
    form.show();
    // The keys (F11, Escape, Ctrl+Q) reach the window once it has the keyboard, which a
    // window manager gives; a kiosk runs none, so the window asks for it itself.
    form.activateWindow();
    if (options.start) {
        form.Button1->click();
    }
}

QByteArray MqttClientProgram()
{
#ifdef GLIMM_WITHOUT_MQTT
    return {};
#else
    const QString folder = QCoreApplication::applicationDirPath();
    // Beside the program in a build tree; in the prefix's libexec folder once installed.
    for (const QString& candidate :
         {folder + QStringLiteral("/glimm-mqtt-client"),
          folder + QStringLiteral("/" GLIMM_MQTT_CLIENT_FROM_BINDIR "/glimm-mqtt-client")}) {
        const QByteArray path = QFile::encodeName(QDir::cleanPath(candidate));
        if (::access(path.constData(), X_OK) == 0) {
            return path;
        }
    }
    return {};
#endif
}

std::optional<QString> FeedRefusal(const StartOptions& options)
{
    if (!options.feed || options.feed->source != FeedOptions::Source::Broker) {
        return std::nullopt;
    }
    return SettingsRefusal(options.feed->mqtt);
}

std::unique_ptr<TextFeed> StartFeed(TForm1& form, const StartOptions& options)
{
    if (!options.feed) {
        return nullptr;
    }
    std::unique_ptr<TextFeed> feed;
    switch (options.feed->source) {
    case FeedOptions::Source::File:
        feed = std::make_unique<FollowedFile>(options.feed->path, options.text.value_or(QString()));
        break;
    case FeedOptions::Source::Input:
        feed = std::make_unique<InputLines>(STDIN_FILENO);
        break;
    case FeedOptions::Source::Broker: {
        MqttSettings mqtt = options.feed->mqtt;
        if (mqtt.clientProgram.isEmpty()) {
            mqtt.clientProgram = MqttClientProgram();
        }
        feed = std::make_unique<MqttFeed>(std::move(mqtt));
        break;
    }
    }
    ConnectFeed(form, *feed);
    return feed;
}

void ConnectFeed(TForm1& form, TextFeed& feed)
{
    // The pacer lives as long as the feed it paces.
    auto* const pacer = new TextPacer([&form](const QString& text) { form.takeText(text); }, &feed);
    QObject::connect(&feed, &TextFeed::textArrived, pacer, &TextPacer::take);
    QObject::connect(&feed, &TextFeed::switchAsked, &form, &TForm1::runBoard);
    QObject::connect(&feed, &TextFeed::directionAsked, &form,
                     [&form, &feed](TGlimmage::TDirection direction) {
                         form.turnBoard(direction);
                         // Under a notice the board does not say it: the sign has turned.
                         if (form.showingNotice()) {
                             feed.boardDirection(direction);
                         }
                     });
    TGlimmage* const board = form.Glimmage1;
    QObject::connect(board, &TGlimmage::EnabledChanged, &feed,
                     [&feed](bool running) { feed.boardRunning(running); });
    // What the board stands for, not a notice covering it.
    TextSource& standing = form.standingText();
    QObject::connect(&standing, &TextSource::TextChanged, &feed,
                     [&feed, &standing] { feed.boardText(standing.Text()); });
    QObject::connect(board, &TGlimmage::DirectionChanged, &feed,
                     [&feed, &form](TGlimmage::TDirection direction) {
                         if (!form.showingNotice()) {
                             feed.boardDirection(direction);
                         }
                     });
    // Notifications take turns on the board for as long as the feed lives.
    auto* const notifier = new Notifier(form, &feed);
    QObject::connect(&feed, &TextFeed::notificationArrived, notifier, &Notifier::take);
    QObject::connect(&feed, &TextFeed::dismissAsked, notifier, &Notifier::dismiss);
    QObject::connect(notifier, &Notifier::changed, &feed,
                     [&feed](const Notification& notification, Notifier::State state) {
                         feed.boardNotification(notification, Notifier::stateName(state));
                     });
    QObject::connect(board, &TGlimmage::CopyShown, &feed,
                     [&feed](const QString& text) { feed.boardShowedCopy(text); });
    feed.boardRunning(board->Enabled());
    feed.boardText(standing.Text());
    feed.boardDirection(board->Direction());
}

} // namespace glimm::app
