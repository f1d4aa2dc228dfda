#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <variant>

namespace glimm::app {

// One address of a broker: a lone broker's, or one node's of a cluster.
struct BrokerNode {
    QByteArray host;
    int port = 0;

    // HOST:PORT, for messages.
    QString name() const;
    bool operator==(const BrokerNode&) const = default;
};

// Which MQTT the sign speaks: 5 where the broker does and 3.1.1 where it does not, or
// only the one asked for.
enum class MqttProtocol { Either, Version5, Version311 };

// How a sign reaches its broker: mqtt[s]://[USER@]HOST[:PORT][,HOST[:PORT]...]/TOPIC, with
// the password and the certificate authority from elsewhere than the command line.
struct MqttSettings {
    bool tls = false;
    // The broker, or the nodes of one cluster, in the order they are tried; never empty
    // once an address is read. One user, password and authority serve them all.
    QList<BrokerNode> nodes;
    MqttProtocol protocol = MqttProtocol::Either;
    QByteArray user;
    // The room's topic, whose messages are the text of every sign in it; TOPIC/switch
    // starts and pauses them all.
    QByteArray topic;
    // This sign's own name in the room: its own text, switch, state and availability are
    // under TOPIC/ID/. Two signs must not share one.
    QByteArray signId;
    // Whether the client checks, on connecting, that no other sign is online under the id:
    // on the sign's first connection, not when it comes back after an outage and may find
    // its own "online" still standing.
    bool checkSignId = true;
    // The topic prefix under which the sign describes itself to Home Assistant (MQTT
    // discovery); empty when it does not.
    QByteArray discoveryPrefix;
    // Never shown, never logged; nothing when none is given.
    std::optional<QByteArray> password;
    // The certificate authority for mqtts://; empty for the system's.
    QByteArray caFile;
    // The MQTT client program, which holds the connection in a process of its own.
    QByteArray clientProgram;
    // Clear every retained topic the sign publishes, and end, rather than run a sign.
    bool forget = false;
    // The wait before the first retry after an outage, doubling up to the longest.
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{30'000};
    // How long the client process may go without answering the sign before it is taken
    // for frozen, ended and started again: longer than it can take to try every node.
    std::chrono::milliseconds clientPatience{120'000};

    QByteArray switchTopic() const { return topic + "/switch"; }
    QByteArray ownTopic(const char* leaf) const { return topic + '/' + signId + '/' + leaf; }
    // The first node's HOST:PORT, for messages before the client has said which it is on.
    QString brokerName() const;
};

inline constexpr int MqttPort = 1883;
inline constexpr int MqttTlsPort = 8883;
// A password file holds one line; anything longer than this is not a password file.
inline constexpr qsizetype MaxPasswordBytes = 4096;
// More addresses than a cluster has nodes is a mistake, not a cluster.
inline constexpr qsizetype MaxBrokerNodes = 16;

// The settings an address gives, or why it is refused. A password in the address is
// refused: it would show in `ps`. Several nodes share the scheme, user and topic.
std::variant<MqttSettings, QString> parseMqttAddress(const QByteArray& address);

// The protocol `name` ("5" or "3.1.1") asks for, or nothing.
std::optional<MqttProtocol> mqttProtocolNamed(const QByteArray& name);

// The most bytes an MQTT string (a topic, a user name) may have.
inline constexpr qsizetype MaxMqttStringBytes = 65535;

// Whether `topic` may be published to: no wildcard, no control character, and not longer
// than MQTT allows.
bool publishableTopic(const QByteArray& topic);

// A sign id: one topic level of at most this many of a-z, 0-9, '_' and '-'.
inline constexpr qsizetype MaxSignIdBytes = 64;
bool isSignId(const QByteArray& id);
// The id a sign has when none is given: `hostName` made into one (lower case, any other
// character as '_', cut to MaxSignIdBytes), or "glimm" when nothing is left of it.
QByteArray defaultSignId(const QByteArray& hostName);

// `value` as a refusal repeats it: cut to a hundred bytes or so, and said how long it was.
QString shownValue(const QByteArray& value);

// Why the certificate authority file at `path` cannot be used, or nothing when it holds
// certificates in PEM form.
std::optional<QString> checkAuthorityFile(const QByteArray& path);

// The password in the first line of `path` (the line end dropped), or why it cannot be
// read. Says a warning on standard error when others may read the file.
std::variant<QByteArray, QString> readPasswordFile(const QByteArray& path);

} // namespace glimm::app
