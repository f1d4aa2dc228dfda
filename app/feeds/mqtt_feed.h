#pragma once

#include "feeds/mqtt_client_process.h"
#include "feeds/per_second.h"
#include "feeds/refusal_lines.h"
#include "feeds/text_feed.h"
#include "text/mqtt_settings.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QSet>
#include <QTimer>
#include <optional>

namespace glimm::app {

// A sign fed by an MQTT broker, one of a room of signs under TOPIC, known in it by its id:
// - each message on TOPIC is the whole text of every sign in the room, and one on
//   TOPIC/ID/text is this sign's own, which stands over the room's until an empty message
//   gives the room's back; both are under the message rules;
// - "start" and "pause" on TOPIC/switch or TOPIC/ID/switch do what Switch does;
// - "auto", "ltr" or "rtl" on TOPIC/ID/direction turns the board;
// - TOPIC/ID/state says "running" or "paused", TOPIC/ID/text/state the text the board
//   shows, TOPIC/ID/direction/state its direction, and TOPIC/ID/availability "online" or,
//   as the last will, "offline", all retained;
// - TOPIC/ID/event hears, as a small JSON object, of each copy of the text that has
//   scrolled off ("shown", with the text and how many copies so far) and of each message
//   refused ("refused", with why), and of each notification's turn ("notification", with
//   its id, its text and "showing", "done", "dismissed" or "dropped");
// - TOPIC/notify and TOPIC/ID/notify take notifications, a plain text or a JSON object
//   (see readNotification), and TOPIC/dismiss and TOPIC/ID/dismiss end the one showing,
//   or, given an id, that one;
// - with a discovery prefix, the sign describes these to Home Assistant.
// What it refuses and each outage is said in one line on standard error. A sign that finds
// another online under its id when it first connects fails: two would fight over one
// state.
//
// The connection lives in a client process of its own (MqttClientProcess), so that no
// packet a broker sends can end, freeze or bloat the sign: a client that dies is said in
// one line and started again, after a wait that grows while it keeps dying. Of what
// arrives in one go only the newest text and the newest switch count.
class MqttFeed : public TextFeed {
    Q_OBJECT

public:
    explicit MqttFeed(MqttSettings settings, QObject* parent = nullptr);

    void boardRunning(bool running) override;
    void boardText(const QString& text) override;
    void boardDirection(TGlimmage::TDirection direction) override;
    void boardShowedCopy(const QString& text) override;
    void boardNotification(const Notification& notification, const char* state) override;

private:
    void startClient();
    void take(MqttClientProcess::Records&& records);
    // The newest message on the room's topic (own false) or the sign's own.
    void takeText(const std::string& payload, bool own);
    // The node the client named, one of the settings', or the first.
    QString nodeNamed(const std::string& name) const;
    // Says, when it tells something, that the client is connected to `node`.
    void sayConnectedTo(const QString& node);
    // Says `line` of a message refused from `source` ("MQTT topic signs/hall"), and tells
    // TOPIC/ID/event of it.
    void refuse(const QString& source, const QString& line);
    // The same for a message on `topic` (as lines name it), refused for `what`.
    void refuseOn(const QString& topic, const QString& what);
    // A message on a notify topic (own: the sign's), and one on a dismiss topic.
    void takeNotification(const std::string& payload, bool own);
    void takeDismiss(const std::string& payload, bool own);
    // The topic `leaf` of the room's, or with `own` of the sign's, as lines name it.
    QString topicName(const char* leaf, bool own) const;
    // Publishes an event on TOPIC/ID/event, or counts it among those held back this second.
    void sendEvent(QJsonObject event);
    void publishEvent(QJsonObject event);
    // Tells of the events a second held back, in one.
    void eventsHeld(qint64 held);
    // Sends the client a record.
    void send(mqtt_wire::Kind kind, std::string_view payload);
    void clientEnded(const QString& why);
    // The records that tell the client of the board, for a client that starts.
    std::string boardRecords() const;

    // A connection that lasts this long shows the client works.
    static constexpr qint64 StableMilliseconds = 10'000;

    MqttSettings settings_;
    RefusalLines refusals_;
    PerSecond events_;
    std::optional<bool> running_;
    std::optional<QString> boardText_;
    // Copies of the board's text shown since it became the text.
    qint64 copiesShown_ = 0;
    std::optional<TGlimmage::TDirection> boardDirection_;
    // The texts last taken from the room and for this sign alone; the sign's own shows
    // while there is one.
    std::optional<QString> roomText_;
    std::optional<QString> ownText_;
    // The unknown keys of notifications said so far: each is said once.
    QSet<QString> unknownKeysSaid_;
    static constexpr qsizetype MostUnknownKeysKept = 256;
    // The id was found taken: the feed has failed for good.
    bool failed_ = false;
    // An outage or a failure was said: the connection that ends it is said too.
    bool sayConnected_ = false;
    // The broker, or the node of a cluster, the client last said it is on.
    QString node_;
    // A retained notification is said once.
    bool staleSaid_ = false;
    // Since the client last said it connected; invalid while it has not.
    QElapsedTimer connected_;
    std::chrono::milliseconds restartWait_;
    QTimer restart_;
    MqttClientProcess client_;
};

} // namespace glimm::app
