#pragma once

// What the sign tells its MQTT client first: how to reach the broker, and what the sign
// is to do there.

#include "feeds/mqtt_wire.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace glimm::mqtt_client {

struct Node {
    std::string host;
    int port = 0;

    // HOST:PORT, for messages.
    std::string name() const
    {
        const std::string shown = host.find(':') != std::string::npos ? '[' + host + ']' : host;
        return shown + ':' + std::to_string(port);
    }
};

struct Settings {
    bool tls = false;
    // A lone broker, or the nodes of a cluster in the order they are tried.
    std::vector<Node> nodes;
    // MQTT_PROTOCOL_V5 or MQTT_PROTOCOL_V311 when only that one is to be spoken; 0 for 5
    // where the broker has it, and 3.1.1 where it does not.
    int protocol = 0;
    std::string user;
    std::optional<std::string> password;
    std::string topic;
    std::string signId;
    bool checkSignId = true;
    // Where Home Assistant looks for configurations; empty for none.
    std::string discoveryPrefix;
    std::string version;
    std::string caFile;
    std::chrono::milliseconds firstRetry{1000};
    std::chrono::milliseconds longestRetry{30'000};
    // Clear what the sign left retained on the broker, and end, rather than run.
    bool forget = false;

    std::string switchTopic() const { return topic + "/switch"; }
    std::string roomTopic(const char* leaf) const { return topic + '/' + leaf; }
    std::string ownTopic(const char* leaf) const { return topic + '/' + signId + '/' + leaf; }
};

// Reads the settings record, the first thing the sign sends, from the sign's socket
// through `reader`, which keeps what came after it; nothing if the sign sends none, or
// settings that do not hold together.
std::optional<Settings> readSettings(mqtt_wire::RecordReader& reader);

} // namespace glimm::mqtt_client
