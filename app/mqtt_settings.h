#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <optional>
#include <variant>

namespace glimm::app {

// How a sign reaches its broker: mqtt[s]://[USER@]HOST[:PORT]/TOPIC, with the password
// and the certificate authority from elsewhere than the command line.
struct MqttSettings {
    bool tls = false;
    QByteArray host;
    int port = 0;
    QByteArray user;
    // The topic whose messages are the text; TOPIC/switch and TOPIC/state go with it.
    QByteArray topic;
    // Never shown, never logged; nothing when none is given.
    std::optional<QByteArray> password;
    // The certificate authority for mqtts://; empty for the system's.
    QByteArray caFile;
    // The MQTT client program, which holds the connection in a process of its own.
    QByteArray clientProgram;
    // The wait before the first retry after an outage, doubling up to the longest.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{30'000};

    QByteArray switchTopic() const { return topic + "/switch"; }
    QByteArray stateTopic() const { return topic + "/state"; }
    // HOST:PORT, for messages.
    QString brokerName() const;
};

inline constexpr int MqttPort = 1883;
inline constexpr int MqttTlsPort = 8883;
// A password file holds one line; anything longer than this is not a password file.
inline constexpr qsizetype MaxPasswordBytes = 4096;

// The settings an address gives, or why it is refused. A password in the address is
// refused: it would show in `ps`.
std::variant<MqttSettings, QString> parseMqttAddress(const QByteArray& address);

// `value` as a refusal repeats it: cut to a hundred bytes or so, and said how long it was.
QString shownValue(const QByteArray& value);

// Why the certificate authority file at `path` cannot be used, or nothing when it holds
// certificates in PEM form.
std::optional<QString> checkAuthorityFile(const QByteArray& path);

// The password in the first line of `path` (the line end dropped), or why it cannot be
// read. Says a warning on standard error when others may read the file.
std::variant<QByteArray, QString> readPasswordFile(const QByteArray& path);

} // namespace glimm::app
