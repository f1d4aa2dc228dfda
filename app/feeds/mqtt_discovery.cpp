/*
 * Builds the discovery messages as plain strings, without a JSON library. A Sign gives a node
 * name, then a device block and an availability list, and these finished pieces are embedded in
 * the object of each control. Nothing is kept between calls and nothing is sent from here: the
 * result depends on the arguments alone.
 */
#include "feeds/mqtt_discovery.h"

#include <cstdint>
#include <cstdio>

namespace glimm::mqtt_discovery {

// Bytes from 0x20 up pass through as they are, so UTF-8 text stays UTF-8; the result is valid JSON
// only if the input was valid UTF-8.
std::string jsonString(const std::string& text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        // Where char is signed, a UTF-8 byte above 0x7f would be negative, and would be taken for
        // a control character below.
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
            quoted += escaped;
        } else {
            quoted += c;
        }
    }
    return quoted + '"';
}

namespace {

// One "key": value after another, in a JSON object.
class Object {
public:
    Object& add(const char* key, const std::string& text) { return raw(key, jsonString(text)); }
    // Takes `json` as finished JSON and does not check it; plain text must go through add() to be
    // quoted. For example, add("name", "Text").raw("max", "255") gives {"name":"Text","max":255}.
    Object& raw(const char* key, const std::string& json)
    {
        body_ += (body_.empty() ? "" : ",") + jsonString(key) + ':' + json;
        return *this;
    }
    std::string json() const { return '{' + body_ + '}'; }

private:
    std::string body_;
};

} // namespace

std::string nodeOf(const Sign& sign)
{
    // FNV-1a: the same on every machine and every start, so that the hub keeps the sign's
    // entities; 32 bits tell apart far more rooms than one broker has.
    std::uint32_t hash = 2166136261U;
    // The cast keeps the hash alike whether char is signed or not, and the product wraps at 32
    // bits. Topic "a" with id "1" gives glimm_1_e40c292c.
    for (const char c : sign.topic) {
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    char room[9];
    std::snprintf(room, sizeof room, "%08x", hash);
    return "glimm_" + sign.id + '_' + room;
}

std::vector<Config> configsOf(const Sign& sign, const std::string& prefix)
{
    const std::string own = sign.topic + '/' + sign.id + '/';
    const std::string node = nodeOf(sign);
    const std::string device = Object()
                                   .raw("identifiers", '[' + jsonString(node) + ']')
                                   .add("name", "Glimm " + sign.id)
                                   .add("manufacturer", "Glimm")
                                   .add("model", "Glimm sign")
                                   .add("sw_version", sign.version)
                                   .json();
    const std::string availability = '[' + Object().add("topic", own + "availability").json() + ']';
    // What every control of the sign says alike.
    const auto control = [&](const char* object, const char* name) {
        Object config;
        config.add("name", name)
            .add("unique_id", node + '_' + object)
            .raw("availability", availability)
            .add("payload_available", "online")
            .add("payload_not_available", "offline")
            .raw("device", device);
        return config;
    };

    std::vector<Config> configs;
    configs.push_back({prefix + "/text/" + node + "/text/config",
                       control("text", "Text")
                           .add("command_topic", own + "text")
                           .add("state_topic", own + "text/state")
                           // The longest state the hub keeps: a longer text still shows,
                           // and the hub takes its beginning rather than refuse it.
                           .raw("max", "255")
                           .add("value_template", "{{ value[:255] }}")
                           .json()});
    // Commands and states use different words, so both pairs are spelled out; "start" and "pause"
    // are the ones MqttFeed::take accepts.
    configs.push_back(
        {prefix + "/switch/" + node + "/running/config", control("running", "Running")
                                                             .add("command_topic", own + "switch")
                                                             .add("state_topic", own + "state")
                                                             .add("payload_on", "start")
                                                             .add("payload_off", "pause")
                                                             .add("state_on", "running")
                                                             .add("state_off", "paused")
                                                             .json()});
    configs.push_back({prefix + "/notify/" + node + "/notify/config",
                       control("notify", "Notify").add("command_topic", own + "notify").json()});
    // The options are the words MqttFeed::take accepts for a direction; another would be refused
    // there.
    configs.push_back({prefix + "/select/" + node + "/direction/config",
                       control("direction", "Direction")
                           .add("command_topic", own + "direction")
                           .add("state_topic", own + "direction/state")
                           .raw("options", R"(["auto","ltr","rtl"])")
                           .json()});
    return configs;
}

} // namespace glimm::mqtt_discovery
