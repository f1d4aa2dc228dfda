#include "feeds/client/link.h"

#include <cerrno>
#include <string>

namespace glimm::mqtt_client {
namespace {

// Writes `bytes` whole to the sign; false once the sign is gone.
bool sendAll(const std::string& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t written = ::write(SignSocket, bytes.data() + at, bytes.size() - at);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        at += static_cast<std::size_t>(written);
    }
    return true;
}

} // namespace

bool sendRecord(mqtt_wire::Kind kind, std::string_view payload)
{
    std::string record;
    mqtt_wire::appendRecord(record, kind, payload);
    return sendAll(record);
}

} // namespace glimm::mqtt_client
