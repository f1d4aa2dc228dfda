#pragma once

#include "mqtt_settings.h"
#include "text_feed.h"

#include <memory>

class QSocketNotifier;

namespace glimm::app {

class MqttSession;

// A sign fed by an MQTT broker: each message on TOPIC is the whole text, under the
// message rules; "start" and "pause" on TOPIC/switch do what Switch does; TOPIC/state
// says "running", "paused" or, as the last will, "offline". What it refuses and each
// outage is said in one line on standard error.
class MqttFeed : public TextFeed {
    Q_OBJECT

public:
    explicit MqttFeed(MqttSettings settings, QObject* parent = nullptr);
    ~MqttFeed() override;

    void boardRunning(bool running) override;

private:
    void takeEvents();

    QByteArray topic_;
    std::unique_ptr<MqttSession> session_;
    QSocketNotifier* notifier_;
};

} // namespace glimm::app
