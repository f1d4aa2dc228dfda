#pragma once

#include "feeds/mqtt_wire.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QTimer>
#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;

namespace glimm::app {

// The MQTT client process (glimm-mqtt-client) as the sign runs it: a child on the other end
// of a socket, which hands over records by value. Whatever the child sends is checked
// record by record against the kinds and sizes it may send; a child that breaks that, or
// dies, is ended and reported, and never takes the sign with it.
//
// What the sign sends waits in a queue and is written as the socket takes it, so that a
// record of any size reaches the child whole and in order, and the GUI thread never waits
// on the child. A state (see mqtt_wire::replacesEarlier) replaces one of its kind still
// waiting; other records wait in turn, up to MaxQueuedBytes.
class MqttClientProcess {
public:
    using Records = std::vector<mqtt_wire::RecordReader::Record>;
    // Records that came in one go, oldest first.
    using RecordsHandler = std::function<void(Records&& records)>;
    // The child is gone, and why, in a few words ("killed by signal 6"); `clean` when it
    // ended by itself with status 0.
    using EndHandler = std::function<void(const QString& why, bool clean)>;

    MqttClientProcess(RecordsHandler onRecords, EndHandler onEnd);
    // Lets the child say goodbye to its broker, for at most StopWaitMilliseconds.
    ~MqttClientProcess();
    MqttClientProcess(const MqttClientProcess&) = delete;
    MqttClientProcess& operator=(const MqttClientProcess&) = delete;

    static constexpr int StopWaitMilliseconds = 2000;
    // What records that are not states may hold waiting for a child that does not read:
    // many seconds of events, and room for a text of the largest size.
    static constexpr std::size_t MaxQueuedBytes = 4 * 1024 * 1024;

    // Starts `program` and sends it `firstRecords`; the reason when it cannot.
    std::optional<QString> start(const QByteArray& program, std::string firstRecords);
    // Whether a child runs, or is still ending.
    bool running() const { return child_ > 0; }
    // Queues a record for the running child. False when it had to be dropped, the queue
    // being full; a record for no child is of the moment and goes nowhere.
    bool send(mqtt_wire::Kind kind, std::string_view payload);
    // Bytes waiting to be written, for tests and benchmarks.
    std::size_t queuedBytes() const;
    // Ends the child, politely for at most `waitMilliseconds`, then by force; how it ended,
    // or nothing when none ran.
    QString stop(int waitMilliseconds);
    // From now on, asks each child now and then whether it answers, and ends one that has
    // said nothing for `patience` (reported as such): a child that is frozen holds no
    // connection, and nothing else would tell.
    void watchAnswers(std::chrono::milliseconds patience);

private:
    struct Outgoing {
        mqtt_wire::Kind kind;
        std::string bytes;
    };

    void enqueue(mqtt_wire::Kind kind, std::string bytes);
    // Writes what the socket takes now; waits for it to be writable for the rest.
    void flush();
    void readAvailable();
    // The child has closed its end, or broken the rules: it is given `graceMilliseconds`
    // to end by itself, then killed, and reported as `why` (or how it ended) once reaped.
    void finish(const QString& why, int graceMilliseconds);
    // Takes in the child's end, if it has come; true when it has.
    bool reap();
    // Stops watching for a child that has been reaped.
    void forgetChild();
    void closeSocket();

    RecordsHandler onRecords_;
    EndHandler onEnd_;
    pid_t child_ = -1;
    // Becomes readable when the child ends; -1 where the kernel has no pidfd, and the
    // child is then looked for on a timer.
    int childEnd_ = -1;
    int socket_ = -1;
    std::unique_ptr<QSocketNotifier> readable_;
    std::unique_ptr<QSocketNotifier> writable_;
    std::unique_ptr<QSocketNotifier> ended_;
    std::unique_ptr<mqtt_wire::RecordReader> reader_;
    std::deque<Outgoing> queue_;
    // Bytes of the first record already written.
    std::size_t writtenOfFirst_ = 0;
    // Bytes of the records that are not states.
    std::size_t queuedBytes_ = 0;
    // While a child ends: why, and the kill when it takes too long; a poll for its end
    // where there is no pidfd.
    QString endingWhy_;
    QTimer killTimer_;
    QTimer reapTimer_;
    // Asks the child to answer, and ends it when it has not for answerPatience_.
    QTimer pingTimer_;
    std::chrono::milliseconds answerPatience_{0};
    QElapsedTimer heard_;
};

} // namespace glimm::app
