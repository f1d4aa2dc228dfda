#pragma once

#include "text/mqtt_settings.h"

#include <string>

namespace glimm::app {

// The first record the MQTT client process is sent: how to reach the broker, the password
// with it, and what the sign is to do there.
std::string SettingsRecord(const MqttSettings& settings);

} // namespace glimm::app
