/*
 * Turns the sign's settings record into a Settings value before anything touches the broker. It
 * blocks on the socket until that record is whole, then unpacks its text fields, and the node list
 * packed inside one of them, converting each to its type. A closed socket, a broken stream or an
 * unusable node list gives nothing, on which main ends with code 2.
 */
#include "feeds/client/settings.h"

#include "feeds/client/link.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <mosquitto.h>
#include <mqtt_protocol.h>

namespace glimm::mqtt_client {
namespace {

namespace wire = mqtt_wire;
using Field = wire::SettingsField;
using wire::fieldIndex;

// The nodes packed as HOST, PORT, HOST, PORT...; nothing when they are not.
std::optional<std::vector<Node>> readNodes(std::string_view packed)
{
    const auto fields = wire::unpackFields(packed);
    if (!fields || fields->empty() || fields->size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<Node> nodes;
    // Host and port alternate, so "a", "1883", "b", "8883" gives two nodes. One bad pair rejects
    // the whole list, and a port that is no number reads as 0 and is refused too.
    for (std::size_t i = 0; i < fields->size(); i += 2) {
        const int port = std::atoi((*fields)[i + 1].c_str());
        if ((*fields)[i].empty() || port <= 0 || port > 65535) {
            return std::nullopt;
        }
        nodes.push_back({(*fields)[i], port});
    }
    return nodes;
}

} // namespace

std::optional<Settings> readSettings(wire::RecordReader& reader)
{
    wire::RecordReader::Record record;
    char chunk[4096];
    for (;;) {
        // Records already buffered are drained before the next read, which could otherwise block
        // while the settings sit in the reader.
        const auto status = reader.next(record);
        if (status == wire::RecordReader::Status::Broken) {
            return std::nullopt;
        }
        if (status == wire::RecordReader::Status::Got) {
            if (record.kind == wire::Kind::Settings) {
                break;
            }
            continue;
        }
        const ssize_t got = ::read(SignSocket, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return std::nullopt;
        }
        reader.append(chunk, static_cast<std::size_t>(got));
    }
    const auto fields = wire::unpackFields(record.payload, fieldIndex(Field::Count));
    if (!fields) {
        return std::nullopt;
    }
    // Returns a reference into `fields`, which must outlive its use.
    const auto field = [&fields](Field which) -> const std::string& {
        return (*fields)[fieldIndex(which)];
    };
    Settings settings;
    settings.tls = field(Field::Tls) == "1";
    auto nodes = readNodes(field(Field::Nodes));
    if (!nodes) {
        return std::nullopt;
    }
    settings.nodes = std::move(*nodes);
    const std::string& protocol = field(Field::Protocol);
    // Any other text, empty included, leaves the choice open as 0.
    settings.protocol = protocol == "5"       ? MQTT_PROTOCOL_V5
                        : protocol == "3.1.1" ? MQTT_PROTOCOL_V311
                                              : 0;
    settings.user = field(Field::User);
    // A flag of its own tells an empty password from none.
    if (field(Field::HasPassword) == "1") {
        settings.password = field(Field::Password);
    }
    settings.topic = field(Field::Topic);
    settings.caFile = field(Field::CaFile);
    // Text that is no number, zero and negatives all become 1 ms, since a wait of zero would never
    // grow by doubling.
    settings.firstRetry =
        std::chrono::milliseconds(std::max(1, std::atoi(field(Field::FirstRetry).c_str())));
    settings.longestRetry =
        std::chrono::milliseconds(std::max(1, std::atoi(field(Field::LongestRetry).c_str())));
    settings.signId = field(Field::SignId);
    // Anything but "1" turns the check off, although the struct defaults to on.
    settings.checkSignId = field(Field::CheckSignId) == "1";
    settings.discoveryPrefix = field(Field::DiscoveryPrefix);
    settings.version = field(Field::Version);
    settings.forget = field(Field::Forget) == "1";
    return settings;
}

} // namespace glimm::mqtt_client
