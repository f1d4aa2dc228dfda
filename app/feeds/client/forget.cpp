// --forget: one connection that clears every retained topic the sign publishes.

#include "feeds/client/connection.h"
#include "feeds/client/link.h"

#include <cerrno>
#include <cstring>
#include <poll.h>

namespace glimm::mqtt_client {

using namespace std::chrono_literals;
namespace wire = mqtt_wire;

bool Connection::forget()
{
    if (client_ == nullptr) {
        outage(std::strerror(ENOMEM));
        return false;
    }
    // One attempt a node, with no id check: what stood under the id is cleared whoever
    // left it, and each topic said cleared or already empty. A cluster keeps it for every node, so
    // one node is enough.
    std::optional<std::string> why;
    for (std::size_t tried = 0; tried < settings_.nodes.size(); ++tried) {
        node_ = tried;
        why = forgetOnNode();
        if (!why && protocolRefused_) {
            why = forgetOnNode();
        }
        if (!why || loginRefused_) {
            break;
        }
    }
    if (why) {
        outage(*why);
    }
    return !why && !loginRefused_;
}

void Connection::askWhatIsRetained()
{
    const std::vector<std::string> topics = retainedTopics();
    heldRetained_.clear();
    for (const std::string& topic : topics) {
        heldRetained_.emplace(topic, false);
    }
    retainedKnown_ = false;
    subscribeTo(topics, nullptr, 0);
    // Answered after the retained messages of the first: once it is, all of them are in.
    if (mosquitto_subscribe(client_, &forgetBarrier_, topics.front().c_str(), 0) !=
        MOSQ_ERR_SUCCESS) {
        forgetBarrier_ = -1;
    }
}

std::optional<std::string> Connection::forgetOnNode()
{
    loginRefused_ = false;
    connected_ = false;
    awaited_.clear();
    int result = connect();
    int error = errno;
    const auto deadline = Clock::now() + ForgetPatience;
    std::vector<std::string> topics = retainedTopics();
    std::size_t next = 0;
    while (result == MOSQ_ERR_SUCCESS && !loginRefused_ && !protocolRefused_ &&
           Clock::now() < deadline) {
        if (connected_ && retainedKnown_ && next < topics.size()) {
            // An empty retained message removes the one that stood; one that held nothing
            // is cleared all the same, in case a node of a cluster still has it.
            publish(topics[next++], {});
        }
        if (connected_ && next == topics.size() && awaited_.empty()) {
            break;
        }
        const int socket = mosquitto_socket(client_);
        const auto wantsWrite = static_cast<short>(mosquitto_want_write(client_) ? POLLOUT : 0);
        pollfd watched{socket, static_cast<short>(POLLIN | wantsWrite), 0};
        if (::poll(&watched, 1, 100) < 0 && errno != EINTR) {
            result = MOSQ_ERR_ERRNO;
            error = errno;
            break;
        }
        if ((watched.revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            result = mosquitto_loop_read(client_, 1);
        }
        if (result == MOSQ_ERR_SUCCESS && mosquitto_want_write(client_)) {
            result = mosquitto_loop_write(client_, 1);
        }
        if (result == MOSQ_ERR_SUCCESS) {
            result = mosquitto_loop_misc(client_);
        }
        error = errno;
    }
    disconnect();
    if (protocolRefused_ || loginRefused_) {
        // Said as it came, or to be tried again in 3.1.1.
        return std::nullopt;
    }
    if (result == MOSQ_ERR_SUCCESS && connected_ && next == topics.size() && awaited_.empty()) {
        return std::nullopt;
    }
    return "cannot clear the sign's topics on the MQTT broker at " + brokerName() + ": " +
           (result == MOSQ_ERR_SUCCESS ? std::string("it did not answer in time")
                                       : describe(result, error));
}

} // namespace glimm::mqtt_client
