#pragma once

// The MQTT client's end of its socket to the sign: what it sends goes here.

#include "feeds/mqtt_wire.h"

#include <cstddef>
#include <string_view>
#include <unistd.h>

namespace glimm::mqtt_client {

// The socket to the sign, on the client's standard input.
inline constexpr int SignSocket = STDIN_FILENO;
// What one read from the sign takes at most: a text of a megabyte comes in a few.
inline constexpr std::size_t SignChunkBytes = 64 * 1024;

// Writes one record whole to the sign; false once the sign is gone.
bool sendRecord(mqtt_wire::Kind kind, std::string_view payload);

} // namespace glimm::mqtt_client
