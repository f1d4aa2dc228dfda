#pragma once

#include "feeds/mqtt_wire.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

namespace glimm::app {

// The MQTT client process (glimm-mqtt-client) as the sign runs it: a child on the other end
// of a socket, which hands over records by value. Whatever the child sends is checked
// record by record against the kinds and sizes it may send; a child that breaks that, or
// dies, is ended and reported, and never takes the sign with it.
class MqttClientProcess {
public:
    using Records = std::vector<mqtt_wire::RecordReader::Record>;
    // Records that came in one go, oldest first.
    using RecordsHandler = std::function<void(Records&& records)>;
    // The child is gone, and why, in a few words ("killed by signal 6").
    using EndHandler = std::function<void(const QString& why)>;

    MqttClientProcess(RecordsHandler onRecords, EndHandler onEnd);
    // Lets the child say goodbye to its broker, for at most StopWaitMilliseconds.
    ~MqttClientProcess();
    MqttClientProcess(const MqttClientProcess&) = delete;
    MqttClientProcess& operator=(const MqttClientProcess&) = delete;

    static constexpr int StopWaitMilliseconds = 2000;

    // Starts `program` and sends it `firstRecords`; the reason when it cannot.
    std::optional<QString> start(const QByteArray& program, const std::string& firstRecords);
    bool running() const { return child_ > 0; }
    // Sends a record to the running child; one it cannot take now is dropped.
    void send(const std::string& record);
    // Ends the child, politely for at most `waitMilliseconds`, then by force; how it ended,
    // or nothing when none ran.
    QString stop(int waitMilliseconds);

private:
    void readAvailable();
    void end(const QString& why, int waitMilliseconds);

    RecordsHandler onRecords_;
    EndHandler onEnd_;
    pid_t child_ = -1;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<mqtt_wire::RecordReader> reader_;
};

} // namespace glimm::app
