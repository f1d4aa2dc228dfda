#pragma once

#include "text/mqtt_settings.h"

#include <QByteArray>

namespace glimm::app {

// glimm --forget: clears every retained topic that the sign of `settings` publishes on its
// broker (its availability, state, text and direction, and its Home Assistant
// configurations), so that a sign renamed or retired leaves nothing behind. Says each
// topic cleared on standard output; exit status 0 once all are, 1 with one line when the
// broker cannot be used.
int RunForget(const QByteArray& programName, MqttSettings settings);

} // namespace glimm::app
