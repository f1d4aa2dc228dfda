#pragma once

#include "text/mqtt_settings.h"

#include <QString>
#include <optional>
#include <string>

namespace glimm::app {

// The first record the MQTT client process is sent: how to reach the broker, the password
// with it, and what the sign is to do there.
std::string SettingsRecord(const MqttSettings& settings);

// Why a sign could not run on `settings`, in a few words; nothing when it can. Every topic
// the sign publishes or subscribes to (TOPIC/ID/direction/state is the longest), every
// discovery configuration's and the user name must fit in an MQTT string, and the whole
// record in what the client reads, so that no client is started that ends at once, again
// and again, or whose topics the broker refuses.
std::optional<QString> SettingsRefusal(const MqttSettings& settings);

} // namespace glimm::app
