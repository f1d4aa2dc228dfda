#pragma once

#include "mqtt_settings.h"
#include "wake_fd.h"

#include <QByteArray>
#include <QString>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace glimm::app {

// What the broker session hands the GUI thread, by value.
struct MqttEvent {
    enum class Kind {
        // A message on the topic or its switch topic: checked on the GUI thread.
        Text,
        Switch,
        // The broker cannot be used: down, unreachable, refusing the login or showing a
        // certificate that does not verify. Said once per outage.
        Outage,
    };
    Kind kind;
    QByteArray payload;
    QString why;
};

// A connection to an MQTT broker, kept on a thread of its own: it subscribes to the topic
// and its switch topic, publishes the board's state (retained, with "offline" as its last
// will), reconnects after an outage with a back-off that never waits more than
// MaxBackoffSeconds, and says each outage once.
//
// Every call into libmosquitto happens on that thread. The GUI thread talks to it through
// a mutex and two eventfds; it never waits on the network, and at the end it waits for
// the session at most StopWaitMilliseconds (a connect() to a host that does not answer
// can take minutes): a session still busy then finishes alone, with what it shares.
class MqttSession {
public:
    static constexpr int MaxBackoffSeconds = 30;
    static constexpr int StopWaitMilliseconds = 2000;
    // A text of at most 1 MiB, with room for the topic and properties: a broker that keeps
    // to MQTT 5 sends nothing larger.
    static constexpr std::uint32_t MaxPacketBytes = 1024 * 1024 + 64 * 1024;

    explicit MqttSession(MqttSettings settings);
    ~MqttSession();
    MqttSession(const MqttSession&) = delete;
    MqttSession& operator=(const MqttSession&) = delete;

    // Watched by the GUI thread: readable when events are waiting.
    int eventsDescriptor() const;
    std::vector<MqttEvent> takeEvents();

    // The board runs or is paused: published as TOPIC/state now or at the next connection.
    void setRunning(bool running);

    struct Shared;

private:
    std::shared_ptr<Shared> shared_;
    std::thread thread_;
};

} // namespace glimm::app
