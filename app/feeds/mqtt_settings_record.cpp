/*
 * Turns MQTT settings into one framed record, and tells beforehand whether they fit. The check
 * builds that very record and measures it, so a field added to the record counts toward the bound
 * without further work. Both functions only read the settings and keep no state between calls.
 */
#include "feeds/mqtt_settings_record.h"

#include "feeds/mqtt_discovery.h"
#include "feeds/mqtt_wire.h"
#include "version.h"

#include <array>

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
    // The nodes become a single field that is itself a list of packed fields, so their number can
    // vary while the record keeps a fixed count. One node "hub" with port 1883 takes 4 + 3 + 4 + 4
    // = 15 bytes. The views point into nodeFields, which must stay unchanged until the packing is
    // done.
    const std::string nodes = wire::packFields({nodeFields.begin(), nodeFields.end()});
    using Field = wire::SettingsField;
    // One slot for each name before Count, so the order on the wire comes from the enum and not
    // from the order of the calls below. A slot that is never set still goes out, as an empty
    // string.
    std::array<std::string, wire::fieldIndex(Field::Count)> fields;
    const auto set = [&fields](Field which, std::string value) {
        fields[wire::fieldIndex(which)] = std::move(value);
    };
    set(Field::Tls, settings.tls ? "1" : "0");
    set(Field::Nodes, nodes);
    set(Field::Protocol, settings.protocol == MqttProtocol::Version5     ? "5"
                         : settings.protocol == MqttProtocol::Version311 ? "3.1.1"
                                                                         : "");
    set(Field::User, settings.user.toStdString());
    set(Field::HasPassword, settings.password ? "1" : "0");
    set(Field::Password, settings.password.value_or(QByteArray()).toStdString());
    set(Field::Topic, settings.topic.toStdString());
    set(Field::CaFile, settings.caFile.toStdString());
    set(Field::FirstRetry, std::to_string(settings.firstRetry.count()));
    set(Field::LongestRetry, std::to_string(settings.longestRetry.count()));
    set(Field::SignId, settings.signId.toStdString());
    set(Field::CheckSignId, settings.checkSignId ? "1" : "0");
    set(Field::DiscoveryPrefix, settings.discoveryPrefix.toStdString());
    set(Field::Version, GLIMM_VERSION);
    set(Field::Forget, settings.forget ? "1" : "0");
    std::string record;
    wire::appendRecord(record, wire::Kind::Settings,
                       wire::packFields({fields.begin(), fields.end()}));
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
    // With an empty prefix no discovery topic is measured.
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
    // The reader compares its bound with the length in the header, which leaves the header itself
    // out, so those 5 bytes come off here: a record of 262,149 bytes just passes. The password,
    // the path and the nodes have no check of their own and are bounded only here. Coming last,
    // this leaves a long topic or user name to be refused by name.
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
