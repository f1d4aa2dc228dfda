#include "feeds/client/connection.h"

#include "feeds/client/link.h"
#include "feeds/client/probes.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mqtt_protocol.h>
#include <poll.h>
#include <utility>

namespace glimm::mqtt_client {

using namespace std::chrono_literals;
namespace wire = mqtt_wire;

Connection::Connection(const Settings& settings, wire::RecordReader& fromSign)
    : settings_(settings)
    , fromSign_(fromSign)
    , client_(mosquitto_new(nullptr, true, this))
    , outageSaid_(settings.nodes.size(), false)
    , protocol_(settings.protocol != 0 ? settings.protocol : MQTT_PROTOCOL_V5)
    , checkSignId_(settings.checkSignId)
    , resubscribeWait_(settings.firstRetry)
    , backoff_(settings.firstRetry)
{
    if (client_ == nullptr) {
        return;
    }
    // Clearing a sign's topics, the client must leave nothing of its own behind, even when
    // its connection breaks.
    if (!settings_.forget) {
        const std::string availability = settings_.ownTopic("availability");
        mosquitto_will_set_v5(client_, availability.c_str(), 7, "offline", 1, true, nullptr);
    }
    if (!settings_.user.empty()) {
        mosquitto_username_pw_set(client_, settings_.user.c_str(),
                                  settings_.password ? settings_.password->c_str() : nullptr);
    }
    if (settings_.tls) {
        if (settings_.caFile.empty()) {
            mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            mosquitto_tls_set(client_, settings_.caFile.c_str(), nullptr, nullptr, nullptr,
                              nullptr);
        }
        // The peer's certificate and its name are always checked.
        mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(client_, false);
    }
    mosquitto_property_add_int32(&connectProperties_, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                 wire::MaxTextBytes + 64 * 1024);
    mosquitto_connect_v5_callback_set(client_, &Connection::onConnect);
    mosquitto_subscribe_v5_callback_set(client_, &Connection::onSubscribe);
    mosquitto_message_v5_callback_set(client_, &Connection::onMessage);
    mosquitto_log_callback_set(client_, &Connection::onLog);
    mosquitto_publish_v5_callback_set(client_, &Connection::onPublish);
}

Connection::~Connection()
{
    mosquitto_property_free_all(&connectProperties_);
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
    }
}

int Connection::connect()
{
    protocolRefused_ = false;
    if (!answers(node())) {
        errno = ETIMEDOUT;
        return MOSQ_ERR_ERRNO;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, protocol_);
    // Properties are MQTT 5's: libmosquitto refuses them on a 3.1.1 connection.
    return mosquitto_connect_bind_v5(client_, node().host.c_str(), node().port, KeepAliveSeconds,
                                     nullptr,
                                     protocol_ == MQTT_PROTOCOL_V5 ? connectProperties_ : nullptr);
}

void Connection::disconnect()
{
    mosquitto_disconnect(client_);
    for (int i = 0; i < 10 && mosquitto_want_write(client_); ++i) {
        if (mosquitto_loop_write(client_, 1) != MOSQ_ERR_SUCCESS) {
            break;
        }
    }
}

void Connection::run()
{
    if (client_ == nullptr) {
        outage(std::strerror(ENOMEM));
        return;
    }
    // What came with the settings.
    takeRecords();
    while (!signGone_) {
        lastError_.clear();
        loginRefused_ = false;
        int result = connect();
        int error = errno;
        const bool asked = result == MOSQ_ERR_SUCCESS;
        if (asked) {
            result = serve();
            error = errno;
        }
        const bool wasConnected = std::exchange(connected_, false);
        if (signGone_) {
            break;
        }
        if (asked && !wasConnected && closedUnanswered(result, error) && settings_.protocol == 0 &&
            protocol_ == MQTT_PROTOCOL_V5) {
            // Some brokers of 3.1.1 alone (RabbitMQ's) do not refuse 5: they close the
            // connection without a word. Asked again at once in 3.1.1, as a refusal is.
            protocol_ = MQTT_PROTOCOL_V311;
            protocolRefused_ = true;
            say("the MQTT broker at " + brokerName() +
                " closed an MQTT 5 connection unanswered: the sign speaks MQTT 3.1.1");
        }
        if (protocolRefused_) {
            // The same node at once, in 3.1.1.
            mosquitto_disconnect(client_);
            continue;
        }
        if (wasConnected && Clock::now() - connectedAt_ >= StableConnection) {
            // A connection that held: what follows is a new outage, and retries start
            // quickly again.
            outageSaid_.assign(settings_.nodes.size(), false);
            backoff_ = settings_.firstRetry;
            failedInTurn_ = 0;
        }
        if (!loginRefused_) {
            outage(std::string(wasConnected ? "lost" : "cannot reach") + " the MQTT broker at " +
                   brokerName() + ": " + describe(result, error));
        }
        mosquitto_disconnect(client_);
        // The sign asks now and then whether the client still answers: a cluster of many
        // silent nodes takes seconds a node.
        answerSign();
        // The next node at once: the back-off is for a cluster of which none answers.
        node_ = (node_ + 1) % settings_.nodes.size();
        if (++failedInTurn_ >= settings_.nodes.size()) {
            failedInTurn_ = 0;
            waitBeforeRetry();
        }
    }
}

namespace {

// Whether `at` has come; else `patience` (milliseconds) shrinks to wake for it.
bool due(Clock::time_point at, int& patience)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(at - Clock::now());
    if (left <= 0ms) {
        return true;
    }
    patience = static_cast<int>(std::min<std::int64_t>(patience, left.count()));
    return false;
}

} // namespace

int Connection::serve()
{
    while (!signGone_) {
        if (online_) {
            publishStates();
        }
        if (question_) {
            answerQuestion();
        }
        int patience = PollMilliseconds;
        if (probe_ && due(probeGivenUpAt_, patience)) {
            takeTheNameOver();
        }
        if (healAt_ && due(*healAt_, patience)) {
            heal();
            publishStates();
        }
        if (!refusedTopics_.empty() && resubscribedBy_ < 0 && due(resubscribeAt_, patience)) {
            resubscribe();
        }
        const int socket = mosquitto_socket(client_);
        if (socket < 0) {
            return MOSQ_ERR_NO_CONN;
        }
        const auto wantsWrite = static_cast<short>(mosquitto_want_write(client_) ? POLLOUT : 0);
        pollfd watched[] = {{socket, static_cast<short>(POLLIN | wantsWrite), 0},
                            {SignSocket, POLLIN, 0}};
        if (::poll(watched, 2, patience) < 0 && errno != EINTR) {
            return MOSQ_ERR_ERRNO;
        }
        if ((watched[1].revents & (POLLIN | POLLHUP | POLLERR)) != 0 && !readSign()) {
            break;
        }
        int result = MOSQ_ERR_SUCCESS;
        if ((watched[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            result = mosquitto_loop_read(client_, 1);
        }
        if (result == MOSQ_ERR_SUCCESS && mosquitto_want_write(client_)) {
            result = mosquitto_loop_write(client_, 1);
        }
        if (result == MOSQ_ERR_SUCCESS) {
            result = mosquitto_loop_misc(client_);
        }
        if (loginRefused_ || protocolRefused_) {
            return MOSQ_ERR_CONN_REFUSED;
        }
        if (result != MOSQ_ERR_SUCCESS) {
            return result;
        }
    }

    // The sign has gone: whoever watches the signs sees this one go, as its last will
    // would say had it gone without a word. A clean disconnection drops the will, so a
    // client that found its id taken leaves the other sign's "online" standing.
    if (std::exchange(online_, false)) {
        publish(settings_.ownTopic("availability"), "offline");
    }
    // What the broker sent last is read first: a socket closed with bytes unread is reset,
    // and a broker that sees the reset before the DISCONNECT publishes the will.
    for (int i = 0; i < 10; ++i) {
        pollfd broker{mosquitto_socket(client_), POLLIN, 0};
        if (broker.fd < 0 || ::poll(&broker, 1, 100) <= 0 ||
            mosquitto_loop_read(client_, 1) != MOSQ_ERR_SUCCESS) {
            break;
        }
    }
    disconnect();
    return MOSQ_ERR_SUCCESS;
}

bool Connection::readSign()
{
    static char chunk[SignChunkBytes];
    const ssize_t got = ::read(SignSocket, chunk, sizeof chunk);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) {
        return true;
    }
    if (got <= 0) {
        signGone_ = true;
        return false;
    }
    fromSign_.append(chunk, static_cast<std::size_t>(got));
    return takeRecords();
}

bool Connection::takeRecords()
{
    wire::RecordReader::Record record;
    for (;;) {
        const auto status = fromSign_.next(record);
        if (status == wire::RecordReader::Status::Broken) {
            signGone_ = true;
            return false;
        }
        if (status == wire::RecordReader::Status::NeedMore) {
            return true;
        }
        if (record.kind == wire::Kind::Ping) {
            signGone_ = !sendRecord(wire::Kind::Pong, {}) || signGone_;
        } else if (record.kind == wire::Kind::Running) {
            running_ = record.payload == "1";
        } else if (record.kind == wire::Kind::TextState) {
            text_ = std::move(record.payload);
        } else if (record.kind == wire::Kind::DirectionState) {
            direction_ = std::move(record.payload);
        } else if (record.kind == wire::Kind::Event && online_) {
            // Of the moment: one that happens while the sign is offline is not kept.
            const std::string topic = settings_.ownTopic("event");
            int mid = 0;
            if (mosquitto_publish_v5(client_, &mid, topic.c_str(),
                                     static_cast<int>(record.payload.size()), record.payload.data(),
                                     1, false, nullptr) == MOSQ_ERR_SUCCESS) {
                await(mid, topic);
            }
        }
    }
}

void Connection::answerSign()
{
    pollfd sign{SignSocket, POLLIN, 0};
    while (!signGone_ && ::poll(&sign, 1, 0) > 0 && readSign()) {
    }
}

void Connection::waitBeforeRetry()
{
    // The sign may go while the client waits: it is watched meanwhile.
    const auto until = Clock::now() + backoff_;
    while (!signGone_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left <= 0ms) {
            break;
        }
        pollfd sign{SignSocket, POLLIN, 0};
        if (::poll(&sign, 1, static_cast<int>(left.count())) > 0) {
            readSign();
        }
    }
    backoff_ = std::min(backoff_ * 2, settings_.longestRetry);
}

void Connection::outage(const std::string& why)
{
    if (!outageSaid_[node_]) {
        outageSaid_[node_] = true;
        signGone_ =
            !sendRecord(wire::Kind::Outage, why.substr(0, wire::MaxOutageBytes)) || signGone_;
    }
}

void Connection::say(std::string_view line)
{
    signGone_ = !sendRecord(wire::Kind::Said, line.substr(0, wire::MaxOutageBytes)) || signGone_;
}

bool Connection::closedUnanswered(int result, int error)
{
    return result == MOSQ_ERR_CONN_LOST ||
           (result == MOSQ_ERR_ERRNO && (error == ECONNRESET || error == EPIPE));
}

std::string Connection::describe(int result, int error) const
{
    switch (result) {
    case MOSQ_ERR_ERRNO:
        return std::strerror(error);
    case MOSQ_ERR_NOMEM:
        return "it sent more than a sign takes";
    case MOSQ_ERR_TLS:
        if (const auto refused = certificateRefusal(settings_, node())) {
            return "TLS: the broker's certificate was refused: " + *refused;
        }
        return lastError_.empty() ? "the TLS handshake failed" : "TLS: " + lastError_;
    case MOSQ_ERR_CONN_LOST:
        return "the connection was lost";
    case MOSQ_ERR_KEEPALIVE:
        return "the broker stopped answering";
    case MOSQ_ERR_PROTOCOL:
    case MOSQ_ERR_MALFORMED_PACKET:
    case MOSQ_ERR_MALFORMED_UTF8:
    case MOSQ_ERR_DUPLICATE_PROPERTY:
        return "it sent a packet that breaks the protocol";
    default:
        return mosquitto_strerror(result);
    }
}

void Connection::onConnect(mosquitto*, void* self, int reason, int, const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    const Settings& settings = connection.settings_;
    if (reason != 0) {
        // A broker of 3.1.1 alone answers 5 with 3.1.1's "unacceptable protocol version",
        // which libmosquitto passes on as it stands or as 5's reason.
        if ((reason == MQTT_RC_UNSUPPORTED_PROTOCOL_VERSION ||
             reason == CONNACK_REFUSED_PROTOCOL_VERSION) &&
            settings.protocol == 0 && connection.protocol_ == MQTT_PROTOCOL_V5) {
            connection.protocol_ = MQTT_PROTOCOL_V311;
            connection.protocolRefused_ = true;
            connection.say("the MQTT broker at " + connection.brokerName() +
                           " has no MQTT 5: the sign speaks MQTT 3.1.1");
            return;
        }
        connection.loginRefused_ = true;
        std::string why = mosquitto_reason_string(reason);
        if ((reason == MQTT_RC_NOT_AUTHORIZED || reason == MQTT_RC_BAD_USERNAME_OR_PASSWORD) &&
            !settings.user.empty() && !settings.password) {
            why += " (no password was given for user " + settings.user +
                   ": set GLIMM_MQTT_PASSWORD or give --mqtt-password-file)";
        }
        connection.outage("the MQTT broker at " + connection.brokerName() +
                          " refused the connection: " + why);
        return;
    }
    connection.connected_ = true;
    connection.connectedAt_ = Clock::now();
    connection.refusedTopics_.clear();
    connection.resubscribedBy_ = -1;
    connection.subscriptionAnswered_ = false;
    connection.resubscribeWait_ = settings.firstRetry;
    connection.subscriptionRefusalSaid_ = false;
    connection.probe_.reset();
    connection.question_.reset();
    connection.wrong_ = {};
    connection.healAt_.reset();
    if (settings.forget) {
        connection.askWhatIsRetained();
    } else {
        connection.subscribe();
    }
}

void Connection::onLog(mosquitto*, void* self, int level, const char* text)
{
    // libmosquitto logs OpenSSL's reasons and nothing of the password; only the last
    // error is kept, for the outage's line.
    if (level == MOSQ_LOG_ERR && text != nullptr) {
        std::string line(text);
        const std::size_t colons = line.rfind("::");
        static_cast<Connection*>(self)->lastError_ =
            colons != std::string::npos ? line.substr(colons + 2) : line;
    }
}

} // namespace glimm::mqtt_client
