#pragma once

// What the MQTT client asks of a node beside libmosquitto: whether it answers at all, and
// why its certificate is refused.

#include "feeds/client/settings.h"

#include <chrono>
#include <optional>
#include <string>

namespace glimm::mqtt_client {

// How long a node may take to answer a connection before the client moves on.
inline constexpr std::chrono::seconds ConnectPatience{5};

// Why the broker's certificate is refused ("certificate has expired", "hostname mismatch",
// "self-signed certificate", ...), or nothing when it is not. libmosquitto says only that
// verification failed: a handshake of our own, once an outage, checks the certificate
// just as it does and asks OpenSSL for the reason.
std::optional<std::string> certificateRefusal(const Settings& settings, const Node& node);

// Whether `node` answers a TCP connection within ConnectPatience, taking it or refusing it.
// A host that has gone silent (powered off, cut off) drops the handshake, and
// libmosquitto's own connect, which blocks, would wait the system's timeout, minutes,
// before the client could try the next node of a cluster. A name that does not resolve is
// left for libmosquitto to report.
bool answers(const Node& node);

} // namespace glimm::mqtt_client
