#pragma once

// What a sign tells a home-automation hub about itself, as Home Assistant's MQTT discovery
// reads it: one retained configuration a control, under PREFIX/COMPONENT/glimm_ID_ROOM/.../config,
// each naming the sign's own topics. Plain C++, no Qt: the MQTT client builds them.

#include <string>
#include <vector>

namespace glimm::mqtt_discovery {

struct Sign {
    // The room's topic and the sign's id: the sign's own topics are TOPIC/ID/...
    std::string topic;
    std::string id;
    // The software version the device block gives.
    std::string version;
};

struct Config {
    std::string topic;
    // A JSON object.
    std::string payload;
};

// The sign's name to the hub, glimm_ID_ROOM, ROOM a hash of its room's topic: signs of one
// id in two rooms are two devices, and each keeps its name from one start to the next.
std::string nodeOf(const Sign& sign);

// The configurations of the sign's controls: its own text, a switch that starts and
// pauses it, a notify entity for its notifications, and a choice of its direction. Unique ids
// follow nodeOf(), so that they stay the same from one start to the next.
std::vector<Config> configsOf(const Sign& sign, const std::string& prefix);

// `text` as a JSON string, quotes and all.
std::string jsonString(const std::string& text);

} // namespace glimm::mqtt_discovery
