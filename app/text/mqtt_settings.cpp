#include "text/mqtt_settings.h"

#include "text/message_text.h"

#include <QFile>
#include <QRegularExpression>
#include <QUrl>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace glimm::app {

QString BrokerNode::name() const
{
    const QString shown = QString::fromUtf8(host);
    return QStringLiteral("%1:%2").arg(shown.contains(':') ? '[' + shown + ']' : shown).arg(port);
}

QString MqttSettings::brokerName() const
{
    return nodes.isEmpty() ? QString() : nodes.first().name();
}

std::optional<MqttProtocol> mqttProtocolNamed(const QByteArray& name)
{
    if (name == "5") {
        return MqttProtocol::Version5;
    }
    if (name == "3.1.1") {
        return MqttProtocol::Version311;
    }
    return std::nullopt;
}

namespace {

// The longest host name the system resolves.
constexpr qsizetype MaxHostBytes = 253;
// What a refusal repeats of a value at most.
constexpr qsizetype MaxShownBytes = 100;

// Whether `address` holds a password, however it is typed: mqtt://USER:PASSWORD@..., with
// a '/' in the password (common in base64), or with the slashes mistyped (mqtt:/..., or
// mqtt:USER:PASSWORD@...).
bool holdsPassword(const QByteArray& address)
{
    QByteArray rest = address;
    const qsizetype colon = rest.indexOf(':');
    const qsizetype slash = rest.indexOf('/');
    if (colon > 0 && (slash < 0 || colon < slash)) {
        rest = rest.sliced(colon + 1);
    }
    while (rest.startsWith('/')) {
        rest = rest.sliced(1);
    }
    const qsizetype end = rest.indexOf('/');
    const QByteArray authority = end < 0 ? rest : rest.first(end);
    if (authority.contains('@')) {
        return authority.first(authority.lastIndexOf('@')).contains(':');
    }
    // USER:PASS/WORD@HOST: what stands before the first '/' is no HOST:PORT, and an '@'
    // follows.
    const qsizetype portColon = authority.indexOf(':');
    if (authority.startsWith('[') || portColon < 0 || !rest.contains('@')) {
        return false;
    }
    const QByteArray port = authority.sliced(portColon + 1);
    return port.isEmpty() ||
           std::any_of(port.begin(), port.end(), [](char c) { return c < '0' || c > '9'; });
}

} // namespace

// A NUL would cut a topic short, and a wildcard names many.
bool publishableTopic(const QByteArray& topic)
{
    if (topic.size() > MaxMqttStringBytes || topic.contains('+') || topic.contains('#')) {
        return false;
    }
    return std::none_of(topic.begin(), topic.end(),
                        [](char c) {
                            const auto byte = static_cast<unsigned char>(c);
                            return byte < 0x20 || byte == 0x7F;
                        }) &&
           !QString::fromUtf8(topic).contains(
               QRegularExpression(QStringLiteral("[\\x{80}-\\x{9F}]")));
}

bool isSignId(const QByteArray& id)
{
    return !id.isEmpty() && id.size() <= MaxSignIdBytes &&
           std::all_of(id.begin(), id.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
           });
}

QByteArray defaultSignId(const QByteArray& hostName)
{
    QByteArray id = hostName.toLower().first(std::min(hostName.size(), MaxSignIdBytes));
    for (char& c : id) {
        if (!isSignId(QByteArray(1, c))) {
            c = '_';
        }
    }
    return id.isEmpty() ? QByteArrayLiteral("glimm") : id;
}

QString shownValue(const QByteArray& value)
{
    if (value.size() <= MaxShownBytes) {
        return displayName(value);
    }
    return displayName(utf8Prefix(value, MaxShownBytes)) +
           QStringLiteral("... (%1 bytes)").arg(value.size());
}

namespace {

const QString AddressForm = QStringLiteral("give mqtt://[USER@]HOST[:PORT][,HOST[:PORT]...]/TOPIC "
                                           "or mqtts://...");

// The settings of an address that names one node; a refusal repeats `shown`, the address
// as it was given.
std::variant<MqttSettings, QString> parseOneNode(const QByteArray& address, const QByteArray& shown)
{
    const auto refused = [&shown](const QString& why) {
        return QStringLiteral("--mqtt: '%1' %2; %3").arg(shownValue(shown), why, AddressForm);
    };
    const QUrl url(QString::fromUtf8(address), QUrl::StrictMode);
    MqttSettings settings;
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
    BrokerNode node{url.host(QUrl::FullyEncoded).toUtf8(), 0};
    if (node.host.size() > MaxHostBytes) {
        return refused(
            QStringLiteral("has a host name longer than %1 characters").arg(MaxHostBytes));
    }
    node.port = url.port(settings.tls ? MqttTlsPort : MqttPort);
    if (node.port <= 0) {
        return refused(QStringLiteral("has no usable port"));
    }
    settings.nodes = {node};
    settings.user = url.userName(QUrl::FullyDecoded).toUtf8();
    settings.topic = url.path(QUrl::FullyDecoded).mid(1).toUtf8();
    if (settings.topic.isEmpty()) {
        return refused(QStringLiteral("names no topic"));
    }
    if (!publishableTopic(settings.topic)) {
        return refused(QStringLiteral("has a topic that cannot be published to (a wildcard or "
                                      "a control character)"));
    }
    return settings;
}

} // namespace

// Whether `address` lists several nodes and names a user anywhere but before the first:
// one user serves every node.
bool userAfterFirstNode(const QByteArray& address)
{
    const qsizetype schemeEnd = address.indexOf("://");
    const qsizetype authorityStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    qsizetype authorityEnd = address.indexOf('/', authorityStart);
    if (authorityEnd < 0) {
        authorityEnd = address.size();
    }
    const QByteArray authority = address.sliced(authorityStart, authorityEnd - authorityStart);
    const qsizetype firstComma = authority.indexOf(',');
    return firstComma >= 0 && authority.lastIndexOf('@') > firstComma;
}

std::variant<MqttSettings, QString> parseMqttAddress(const QByteArray& address)
{
    // Checked first, and said without the address: a user misplaced may be read as a
    // password, and one that follows it would otherwise be repeated.
    if (userAfterFirstNode(address)) {
        return QStringLiteral("--mqtt: the address names a user after its first node; one user "
                              "serves every node of a cluster: give it once, before the "
                              "first (mqtt[s]://USER@HOST[:PORT],HOST[:PORT].../TOPIC)");
    }
    // Checked first, so that no message repeats a password.
    if (holdsPassword(address)) {
        return QStringLiteral("--mqtt: the address holds a password, which anyone could "
                              "read in the process list; put it in GLIMM_MQTT_PASSWORD or a "
                              "file named by --mqtt-password-file");
    }
    const auto refused = [&address](const QString& why) {
        return QStringLiteral("--mqtt: '%1' %2; %3").arg(shownValue(address), why, AddressForm);
    };
    const qsizetype schemeEnd = address.indexOf("://");
    if (schemeEnd <= 0) {
        return parseOneNode(address, address);
    }
    const QByteArray scheme = address.first(schemeEnd);
    const qsizetype authorityStart = schemeEnd + 3;
    if (address.indexOf(",mqtt://", authorityStart) >= 0 ||
        address.indexOf(",mqtts://", authorityStart) >= 0) {
        // The nodes of one cluster are reached alike: a list that mixes plain and TLS
        // connections would send the password in the clear to some of them.
        return refused(QStringLiteral("gives the scheme more than once: the nodes of a "
                                      "cluster share one, mqtt:// or mqtts://"));
    }
    qsizetype authorityEnd = address.indexOf('/', authorityStart);
    if (authorityEnd < 0) {
        authorityEnd = address.size();
    }
    const QByteArray authority = address.sliced(authorityStart, authorityEnd - authorityStart);
    if (!authority.contains(',')) {
        return parseOneNode(address, address);
    }
    // The user, once, before the first host; then the hosts, each read as an address of
    // its own.
    const qsizetype userEnd = authority.lastIndexOf('@') + 1;
    const QList<QByteArray> hosts = authority.sliced(userEnd).split(',');
    if (hosts.size() > MaxBrokerNodes) {
        return refused(QStringLiteral("names more than %1 nodes").arg(MaxBrokerNodes));
    }
    MqttSettings settings;
    for (const QByteArray& host : hosts) {
        if (host.isEmpty()) {
            return refused(QStringLiteral("has an empty place in its list of hosts"));
        }
        auto node = parseOneNode(scheme + "://" + authority.first(userEnd) + host +
                                     address.sliced(authorityEnd),
                                 address);
        if (std::holds_alternative<QString>(node)) {
            return node;
        }
        const MqttSettings& one = std::get<MqttSettings>(node);
        if (settings.nodes.isEmpty()) {
            settings = one;
        } else {
            settings.nodes += one.nodes;
        }
    }
    return settings;
}

std::variant<QByteArray, QString> readPasswordFile(const QByteArray& path)
{
    const auto refused = [&path](const QString& why) {
        return QStringLiteral("--mqtt-password-file: %1: %2").arg(displayName(path), why);
    };
    // By its bytes, as the system names it.
    const int descriptor = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0) {
        return refused(QString::fromLocal8Bit(std::strerror(errno)));
    }
    QFile file;
    if (!file.open(descriptor, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(descriptor);
        return refused(file.errorString());
    }
    struct stat status {};
    if (::fstat(descriptor, &status) == 0 && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
        // As ssh does of a key: the sign still starts, but the owner hears of it.
        std::fprintf(stderr,
                     "glimm: warning: --mqtt-password-file: %s can be read by others; "
                     "chmod 600 it\n",
                     qPrintable(displayName(path)));
    }
    QByteArray password = file.read(MaxPasswordBytes + 1);
    if (password.size() > MaxPasswordBytes) {
        return refused(QStringLiteral("longer than a password"));
    }
    const qsizetype end = password.indexOf('\n');
    if (end >= 0) {
        password.truncate(end);
    }
    if (password.endsWith('\r')) {
        password.chop(1);
    }
    return password;
}

std::optional<QString> checkAuthorityFile(const QByteArray& path)
{
    const MessageText read = readMessageFile(path);
    const auto refused = [&path](const QString& why) {
        return QStringLiteral("--mqtt-ca: %1: %2").arg(displayName(path), why);
    };
    if (!read.ok()) {
        return refused(read.error);
    }
    // Every certificate in it must be one: a block of base64 that holds a DER sequence.
    static const QRegularExpression block(
        QStringLiteral("-----BEGIN CERTIFICATE-----([A-Za-z0-9+/=\\s]*)-----END CERTIFICATE-----"));
    int certificates = 0;
    for (const QRegularExpressionMatch& match : block.globalMatch(read.text)) {
        const auto decoded = QByteArray::fromBase64Encoding(
            match.captured(1).remove(QRegularExpression(QStringLiteral("\\s"))).toLatin1(),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded || decoded.decoded.size() < 64 || decoded.decoded[0] != '\x30') {
            return refused(QStringLiteral("holds a certificate that cannot be read"));
        }
        ++certificates;
    }
    if (certificates == 0) {
        return refused(QStringLiteral("holds no certificate in PEM form (-----BEGIN "
                                      "CERTIFICATE-----)"));
    }
    return std::nullopt;
}

} // namespace glimm::app
