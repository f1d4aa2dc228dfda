/*
 * Turns a broker address into MqttSettings, and reads a password from a file. Both functions
 * return either the value or a sentence, ready to show, that says what is wrong.
 * parseMqttAddress() fills in only what the address holds; the password and the certificate file
 * keep their defaults.
 */
#include "mqtt_settings.h"

#include "message_text.h"

#include <QFile>
#include <QUrl>
#include <mosquitto.h>

namespace glimm::app {

QString MqttSettings::brokerName() const
{
    const QString host = QString::fromUtf8(this->host);
    // An IPv6 host gets brackets, so ::1 with port 1883 reads [::1]:1883 and the port stands
    // apart.
    return QStringLiteral("%1:%2").arg(host.contains(':') ? '[' + host + ']' : host).arg(port);
}

std::variant<MqttSettings, QString> parseMqttAddress(const QByteArray& address)
{
    const auto refused = [&address](const QString& why) {
        return QStringLiteral("--mqtt: '%1' %2; give mqtt://[USER@]HOST[:PORT]/TOPIC or "
                              "mqtts://...")
            .arg(displayName(address), why);
    };
    // Checked first, so that no message repeats a password: USER:PASSWORD@ before the
    // first '/' of the path.
    const qsizetype start = address.indexOf("://");
    if (start >= 0) {
        const QByteArray rest = address.sliced(start + 3);
        const QByteArray hostPart =
            rest.first(rest.contains('/') ? rest.indexOf('/') : rest.size());
        if (hostPart.contains('@') && hostPart.first(hostPart.lastIndexOf('@')).contains(':')) {
            return QStringLiteral("--mqtt: the address holds a password, which anyone could "
                                  "read in the process list; put it in GLIMM_MQTT_PASSWORD or a "
                                  "file named by --mqtt-password-file");
        }
    }
    const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
    MqttSettings settings;
    // The raw bytes are checked as well, since fromUtf8() has already put replacement characters
    // for malformed ones in what QUrl sees.
    if (!url.isValid() || firstInvalidUtf8(address)) {
        return refused(QStringLiteral("is not an address"));
    }
    if (url.scheme() != QLatin1String("mqtt") && url.scheme() != QLatin1String("mqtts")) {
        return refused(QStringLiteral("is not an mqtt:// or mqtts:// address"));
    }
    if (url.host().isEmpty()) {
        return refused(QStringLiteral("names no host"));
    }
    if (url.hasQuery() || url.hasFragment()) {
        return refused(QStringLiteral("has a '?' or '#', which no topic to publish to may hold"));
    }
    settings.tls = url.scheme() == QLatin1String("mqtts");
    settings.host = url.host(QUrl::FullyEncoded).toUtf8();
    settings.port = url.port(settings.tls ? MqttTlsPort : MqttPort);
    // QUrl accepts an explicit port 0, which is nothing to connect to.
    if (settings.port <= 0) {
        return refused(QStringLiteral("has no usable port"));
    }
    settings.user = url.userName(QUrl::FullyDecoded).toUtf8();
    // The path starts with the '/' that ends the host: /hall/sign gives the topic hall/sign.
    settings.topic = url.path(QUrl::FullyDecoded).mid(1).toUtf8();
    if (settings.topic.isEmpty()) {
        return refused(QStringLiteral("names no topic"));
    }
    if (settings.topic.contains('+') ||
        mosquitto_pub_topic_check2(settings.topic.constData(),
                                   static_cast<std::size_t>(settings.topic.size())) !=
            MOSQ_ERR_SUCCESS) {
        return refused(QStringLiteral("has a topic that cannot be published to"));
    }
    return settings;
}

std::variant<QByteArray, QString> readPasswordFile(const QByteArray& path)
{
    QFile file(QFile::decodeName(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("--mqtt-password-file: %1: %2")
            .arg(displayName(path), file.errorString());
    }
    QByteArray password = file.read(MaxPasswordBytes + 1);
    if (password.size() > MaxPasswordBytes) {
        return QStringLiteral("--mqtt-password-file: %1: longer than a password")
            .arg(displayName(path));
    }
    const qsizetype end = password.indexOf('\n');
    if (end >= 0) {
        password.truncate(end);
    }
    // Drops the rest of a Windows line end: "pw\r\n" has become "pw\r" above and ends as "pw".
    if (password.endsWith('\r')) {
        password.chop(1);
    }
    return password;
}

} // namespace glimm::app
