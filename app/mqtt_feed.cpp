/*
 * Turns what the broker session reports into signals for the sign. When the session's descriptor
 * becomes readable, the notifier calls takeEvents(), which empties the queue and emits a text,
 * emits a start or pause, or writes a line to standard error. In the other direction
 * boardRunning() hands the board's state to the session.
 */
#include "mqtt_feed.h"

#include "message_text.h"
#include "mqtt_session.h"

#include <QSocketNotifier>
#include <cstdio>

namespace glimm::app {

// The topic is copied before the settings are moved into the session, which must exist before the
// notifier can watch its descriptor; the member order in the class fixes this.
MqttFeed::MqttFeed(MqttSettings settings, QObject* parent)
    : TextFeed(parent)
    , topic_(settings.topic)
    , session_(std::make_unique<MqttSession>(std::move(settings)))
    , notifier_(new QSocketNotifier(session_->eventsDescriptor(), QSocketNotifier::Read, this))
{
    connect(notifier_, &QSocketNotifier::activated, this, &MqttFeed::takeEvents);
}

// Defined here, where MqttSession is a complete type, as unique_ptr needs to destroy it.
MqttFeed::~MqttFeed() = default;

void MqttFeed::boardRunning(bool running)
{
    session_->setRunning(running);
}

void MqttFeed::takeEvents()
{
    for (const MqttEvent& event : session_->takeEvents()) {
        switch (event.kind) {
        case MqttEvent::Kind::Text: {
            const MessageText message = decodeMessage(event.payload);
            if (message.ok()) {
                emit textArrived(message.text);
            } else {
                std::fprintf(stderr, "glimm: MQTT topic %s: %s; the sign keeps its text\n",
                             qPrintable(displayName(topic_)), qPrintable(message.error));
            }
            break;
        }
        case MqttEvent::Kind::Switch:
            if (event.payload == "start" || event.payload == "pause") {
                emit switchAsked(event.payload == "start");
            } else {
                std::fprintf(stderr,
                             "glimm: MQTT topic %s/switch: '%s' is neither start nor pause; "
                             "ignored\n",
                             qPrintable(displayName(topic_)),
                             qPrintable(displayName(event.payload.left(64))));
            }
            break;
        case MqttEvent::Kind::Outage:
            std::fprintf(stderr, "glimm: %s; retrying\n", qPrintable(event.why));
            break;
        }
    }
}

} // namespace glimm::app
