// glimm-mqtt-client: the sign's connection to its MQTT broker, in a process of its own.
//
// Whatever a broker sends is parsed here, by libmosquitto, and a packet that makes that
// library fail (an assertion, a crash, an allocation the size of the packet) ends or
// starves this process only: the sign sees its socket close, says so in one line and
// starts another. The process holds no more memory than MemoryLimitBytes.
//
// It speaks to the sign over the socket on its standard input (see mqtt_wire.h): the
// settings come first (the password with them, never on a command line or in the
// environment), then whether the board runs; texts, switches and outages go back. When
// the sign closes the socket, it says "offline" and ends.

#include "feeds/client/connection.h"
#include "feeds/client/settings.h"
#include "feeds/mqtt_wire.h"

#include <csignal>
#include <mosquitto.h>
#include <sys/resource.h>

namespace {

// Room for libmosquitto, OpenSSL and one text of 1 MiB, many times over; a packet that
// declares more than this is refused by the allocator, not taken.
constexpr rlim_t MemoryLimitBytes = 64 * 1024 * 1024;

} // namespace

int main()
{
    using namespace glimm::mqtt_client;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // The sanitizers map terabytes of shadow memory up front: a limit would stop them.
    const rlimit limit{MemoryLimitBytes, MemoryLimitBytes};
    ::setrlimit(RLIMIT_DATA, &limit);
#endif
    // A sign that has gone makes a write to it fail, rather than end this process before it
    // has said goodbye to the broker (which would publish the will).
    ::signal(SIGPIPE, SIG_IGN);
    glimm::mqtt_wire::RecordReader fromSign(
        {glimm::mqtt_wire::Kind::Settings, glimm::mqtt_wire::Kind::Running,
         glimm::mqtt_wire::Kind::TextState, glimm::mqtt_wire::Kind::DirectionState,
         glimm::mqtt_wire::Kind::Event, glimm::mqtt_wire::Kind::Ping});
    const auto settings = readSettings(fromSign);
    if (!settings) {
        return 2;
    }
    mosquitto_lib_init();
    bool cleared = true;
    {
        Connection connection(*settings, fromSign);
        if (settings->forget) {
            cleared = connection.forget();
        } else {
            connection.run();
        }
    }
    mosquitto_lib_cleanup();
    return cleared ? 0 : 1;
}
