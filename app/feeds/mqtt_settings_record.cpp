#include "feeds/mqtt_settings_record.h"

#include "feeds/mqtt_discovery.h"
#include "feeds/mqtt_wire.h"
#include "version.h"

namespace glimm::app {

namespace wire = mqtt_wire;

std::string SettingsRecord(const MqttSettings& settings)
{
    // HOST and PORT of each node, in turn.
    std::vector<std::string> nodeFields;
    for (const BrokerNode& node : settings.nodes) {
        nodeFields.push_back(node.host.toStdString());
        nodeFields.push_back(std::to_string(node.port));
    }
    const std::string nodes = wire::packFields({nodeFields.begin(), nodeFields.end()});
    const char* protocol = settings.protocol == MqttProtocol::Version5     ? "5"
                           : settings.protocol == MqttProtocol::Version311 ? "3.1.1"
                                                                           : "";
    const std::string firstRetry = std::to_string(settings.firstRetry.count());
    const std::string longestRetry = std::to_string(settings.longestRetry.count());
    const QByteArray password = settings.password.value_or(QByteArray());
    std::string record;
    wire::appendRecord(
        record, wire::Kind::Settings,
        wire::packFields(
            {settings.tls ? "1" : "0", nodes, protocol, settings.user.toStdString(),
             settings.password ? "1" : "0",
             std::string_view(password.constData(), static_cast<std::size_t>(password.size())),
             settings.topic.toStdString(), settings.caFile.toStdString(), firstRetry, longestRetry,
             settings.signId.toStdString(), settings.checkSignId ? "1" : "0",
             settings.discoveryPrefix.toStdString(), GLIMM_VERSION, settings.forget ? "1" : "0"}));
    return record;
}

std::optional<QString> SettingsRefusal(const MqttSettings& settings)
{
    // The longest of the sign's own topics.
    const QByteArray own = settings.ownTopic("direction/state");
    if (own.size() > MaxMqttStringBytes) {
        return QStringLiteral("the topic is too long: the sign's own topics under it, such as "
                              "TOPIC/%1/direction/state, would take %2 bytes, more than the "
                              "%3 MQTT allows")
            .arg(QString::fromUtf8(settings.signId))
            .arg(own.size())
            .arg(MaxMqttStringBytes);
    }
    if (!settings.discoveryPrefix.isEmpty()) {
        for (const auto& config : mqtt_discovery::configsOf(
                 {settings.topic.toStdString(), settings.signId.toStdString(), {}},
                 settings.discoveryPrefix.toStdString())) {
            if (config.topic.size() > static_cast<std::size_t>(MaxMqttStringBytes)) {
                return QStringLiteral("--discovery-prefix is too long: the sign's discovery "
                                      "topics under it would take %1 bytes, more than the %2 "
                                      "MQTT allows")
                    .arg(config.topic.size())
                    .arg(MaxMqttStringBytes);
            }
        }
    }
    if (settings.user.size() > MaxMqttStringBytes) {
        return QStringLiteral("the user name takes %1 bytes, more than the %2 MQTT allows")
            .arg(settings.user.size())
            .arg(MaxMqttStringBytes);
    }
    const std::size_t record = SettingsRecord(settings).size() - wire::HeaderBytes;
    if (record > wire::MaxSettingsBytes) {
        return QStringLiteral("the MQTT settings take %1 bytes, more than the %2 the client "
                              "takes")
            .arg(record)
            .arg(wire::MaxSettingsBytes);
    }
    return std::nullopt;
}

} // namespace glimm::app
