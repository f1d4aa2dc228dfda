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

#include "feeds/mqtt_discovery.h"
#include "feeds/mqtt_wire.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <map>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <optional>
#include <poll.h>
#include <set>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace glimm::mqtt_client {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
namespace wire = glimm::mqtt_wire;

constexpr int SignSocket = STDIN_FILENO;
// The broker hears from the client at least this often, and the client expects its answer
// as soon: a node that went silent (powered off, cut off, not closed) is found within one
// to two of these, and left for the next, as the broker fires the sign's will as soon. A
// ping of two bytes every few seconds costs a broker nothing.
constexpr int KeepAliveSeconds = 5;
// How long the client sleeps in poll() at most: libmosquitto's keep-alive needs a call
// now and then, well within KeepAliveSeconds.
constexpr int PollMilliseconds = 2000;
// Room for libmosquitto, OpenSSL and one text of 1 MiB, many times over; a packet that
// declares more than this is refused by the allocator, not taken.
constexpr rlim_t MemoryLimitBytes = 64 * 1024 * 1024;
// A connection that stays up this long ends an outage: one that the broker drops sooner
// (it takes the login, then closes) is the same outage, said once, retried more slowly.
constexpr auto StableConnection = 10s;
// What one read from the sign takes at most: a text of a megabyte comes in a few.
constexpr std::size_t SignChunkBytes = 64 * 1024;
// Publications whose acknowledgement is awaited, to tell of one the broker refuses: a
// broker that never answers makes the oldest forgotten, not the list grow.
constexpr std::size_t MostAwaited = 256;
// How long --forget waits for the broker to take what it clears.
constexpr auto ForgetPatience = 10s;
// How long a node may take to answer a connection before the client moves on.
constexpr auto ConnectPatience = 5s;
// A SUBACK's code at or past this refuses the subscription (0x80 in 3.1.1, a reason in 5).
constexpr int SubscriptionRefused = 0x80;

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
    std::chrono::milliseconds firstRetry = 1s;
    std::chrono::milliseconds longestRetry = 30s;
    // Clear what the sign left retained on the broker, and end, rather than run.
    bool forget = false;

    std::string switchTopic() const { return topic + "/switch"; }
    std::string roomTopic(const char* leaf) const { return topic + '/' + leaf; }
    std::string ownTopic(const char* leaf) const { return topic + '/' + signId + '/' + leaf; }
};

// The nodes packed as HOST, PORT, HOST, PORT...; nothing when they are not.
std::optional<std::vector<Node>> readNodes(std::string_view packed)
{
    const auto fields = wire::unpackFields(packed);
    if (!fields || fields->empty() || fields->size() % 2 != 0) {
        return std::nullopt;
    }
    std::vector<Node> nodes;
    for (std::size_t i = 0; i < fields->size(); i += 2) {
        const int port = std::atoi((*fields)[i + 1].c_str());
        if ((*fields)[i].empty() || port <= 0 || port > 65535) {
            return std::nullopt;
        }
        nodes.push_back({(*fields)[i], port});
    }
    return nodes;
}

// Writes `bytes` whole to the sign; false once the sign is gone.
bool send(const std::string& bytes)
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

bool sendRecord(wire::Kind kind, std::string_view payload)
{
    std::string record;
    wire::appendRecord(record, kind, payload);
    return send(record);
}

// Reads the settings record, the first thing the sign sends, from `reader`, which keeps
// what came after it; nothing if the sign sends none.
std::optional<Settings> readSettings(wire::RecordReader& reader)
{
    wire::RecordReader::Record record;
    char chunk[4096];
    for (;;) {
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
    const auto fields = wire::unpackFields(record.payload, 15);
    if (!fields) {
        return std::nullopt;
    }
    const std::vector<std::string>& f = *fields;
    Settings settings;
    settings.tls = f[0] == "1";
    auto nodes = readNodes(f[1]);
    if (!nodes) {
        return std::nullopt;
    }
    settings.nodes = std::move(*nodes);
    settings.protocol = f[2] == "5"       ? MQTT_PROTOCOL_V5
                        : f[2] == "3.1.1" ? MQTT_PROTOCOL_V311
                                          : 0;
    settings.user = f[3];
    if (f[4] == "1") {
        settings.password = f[5];
    }
    settings.topic = f[6];
    settings.caFile = f[7];
    settings.firstRetry = std::chrono::milliseconds(std::max(1, std::atoi(f[8].c_str())));
    settings.longestRetry = std::chrono::milliseconds(std::max(1, std::atoi(f[9].c_str())));
    settings.signId = f[10];
    settings.checkSignId = f[11] == "1";
    settings.discoveryPrefix = f[12];
    settings.version = f[13];
    settings.forget = f[14] == "1";
    return settings;
}

// Why the broker's certificate is refused ("certificate has expired", "hostname mismatch",
// "self-signed certificate", ...), or nothing when it is not. libmosquitto says only that
// verification failed: a handshake of our own, once an outage, checks the certificate
// just as it does and asks OpenSSL for the reason.
std::optional<std::string> certificateRefusal(const Settings& settings, const Node& node)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(node.port);
    if (::getaddrinfo(node.host.c_str(), port.c_str(), &hints, &found) != 0) {
        return std::nullopt;
    }
    int socket = -1;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        socket = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            continue;
        }
        const timeval patience{5, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        if (::connect(socket, address->ai_addr, address->ai_addrlen) == 0) {
            break;
        }
        ::close(std::exchange(socket, -1));
    }
    ::freeaddrinfo(found);
    if (socket < 0) {
        return std::nullopt;
    }
    std::optional<std::string> refusal;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* tls = context != nullptr ? SSL_new(context) : nullptr;
    if (tls != nullptr) {
        if (settings.caFile.empty()) {
            SSL_CTX_set_default_verify_paths(context);
        } else {
            SSL_CTX_load_verify_locations(context, settings.caFile.c_str(), nullptr);
        }
        SSL_set_verify(tls, SSL_VERIFY_PEER, nullptr);
        // A certificate names an address in a field of its own.
        in6_addr address{};
        if (::inet_pton(AF_INET, node.host.c_str(), &address) == 1 ||
            ::inet_pton(AF_INET6, node.host.c_str(), &address) == 1) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), node.host.c_str());
        } else {
            SSL_set1_host(tls, node.host.c_str());
            SSL_set_tlsext_host_name(tls, node.host.c_str());
        }
        SSL_set_fd(tls, socket);
        if (SSL_connect(tls) != 1 && SSL_get_verify_result(tls) != X509_V_OK) {
            refusal = X509_verify_cert_error_string(SSL_get_verify_result(tls));
        }
        SSL_free(tls);
    }
    SSL_CTX_free(context);
    ::close(socket);
    return refusal;
}

// Whether `node` answers a TCP connection within ConnectPatience, taking it or refusing it.
// A host that has gone silent (powered off, cut off) drops the handshake, and
// libmosquitto's own connect, which blocks, would wait the system's timeout, minutes,
// before the client could try the next node of a cluster. A name that does not resolve is
// left for libmosquitto to report.
bool answers(const Node& node)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(node.port);
    if (::getaddrinfo(node.host.c_str(), port.c_str(), &hints, &found) != 0) {
        return true;
    }
    bool answered = false;
    const auto deadline = Clock::now() + ConnectPatience;
    for (const addrinfo* address = found; address != nullptr && !answered;
         address = address->ai_next) {
        const int socket =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0) {
            continue;
        }
        answered = ::connect(socket, address->ai_addr, address->ai_addrlen) == 0 ||
                   errno != EINPROGRESS;
        pollfd handshake{socket, POLLOUT, 0};
        while (!answered && Clock::now() < deadline) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            const int ready = ::poll(&handshake, 1, static_cast<int>(left.count()));
            answered = ready > 0;
            if (ready < 0 && errno != EINTR) {
                break;
            }
        }
        ::close(socket);
    }
    ::freeaddrinfo(found);
    return answered;
}

// One client's whole life with the broker, on this process's only thread.
class Connection {
public:
    // Goes on reading the sign's records from `fromSign`.
    Connection(const Settings& settings, wire::RecordReader& fromSign);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void run();
    // Connects once and clears every retained topic the sign publishes, telling the sign
    // of each; false, with the outage said, when the broker cannot be used.
    bool forget();

private:
    // The node the client is on, or tries next.
    const Node& node() const { return settings_.nodes[node_]; }
    std::string brokerName() const { return node().name(); }
    // Starts a connection to the node, in the MQTT it speaks.
    int connect();
    // Clears the sign's retained topics on the node; why it could not, or nothing.
    std::optional<std::string> forgetOnNode();
    // Serves one connection until it ends; MOSQ_ERR_SUCCESS when the sign has gone.
    int serve();
    // Takes what the sign sent; false once it has gone.
    bool readSign();
    bool takeRecords();
    void waitBeforeRetry();
    // Says that the broker cannot be used, once an outage.
    void outage(const std::string& why);
    // Has the sign say `line` as it stands.
    void say(std::string_view line);
    std::string describe(int result, int error) const;
    // Publishes retained at QoS 1, so that a broker that refuses it says so.
    void publish(const std::string& topic, std::string_view payload);
    // Says goodbye to the broker, which then drops the will, and sends it what waits.
    void disconnect();
    // Keeps `topic` under `mid` until the broker acknowledges it.
    void await(int mid, const std::string& topic);
    // The topics the sign publishes retained.
    std::vector<std::string> retainedTopics() const;
    // Publishes what the sign said of its board since it was last published.
    void publishStates();

    // Subscribes to the sign's topics; the check of its id, when it is due, goes first.
    void subscribe();
    // The broker answered the subscription to `asked` with `granted`.
    void subscriptionsAnswered(const std::vector<std::string>& asked, std::span<const int> granted);
    // Asks again for the subscriptions the broker refused.
    void resubscribe();
    // Says the sign is online, describes it to Home Assistant, and has its states
    // published again.
    void publishRetained();

    static void onConnect(mosquitto*, void* self, int reason, int, const mosquitto_property*);
    static void onSubscribe(mosquitto*, void* self, int mid, int, const int*,
                            const mosquitto_property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property*);
    static void onLog(mosquitto*, void* self, int level, const char* text);
    static void onPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*);

    const Settings& settings_;
    wire::RecordReader& fromSign_;
    mosquitto* client_ = nullptr;
    mosquitto_property* connectProperties_ = nullptr;
    bool signGone_ = false;
    bool connected_ = false;
    Clock::time_point connectedAt_;
    bool loginRefused_ = false;
    bool outageSaid_ = false;
    // The node tried now, and how many have failed in turn since one held or the client
    // waited: it waits only once all have.
    std::size_t node_ = 0;
    std::size_t failedInTurn_ = 0;
    // The MQTT the client speaks. After a broker refused 5 for want of it, 3.1.1 from then
    // on: the nodes of one cluster run one broker, and a failover spends no round trip on
    // learning it again.
    int protocol_;
    // The node refused the connection for its MQTT, and is to be tried again at once.
    bool protocolRefused_ = false;
    // Whether this connection must check the sign's id: only the client's first, as the
    // sign's own "online" may stand from before an outage, on any node of a cluster.
    bool checkSignId_ = true;
    // What the sign last said of its board, and what of it this connection has published.
    // Each is published retained once online, and again after an outage.
    std::optional<bool> running_;
    std::optional<bool> published_;
    std::optional<std::string> text_;
    std::optional<std::string> publishedText_;
    std::optional<std::string> direction_;
    std::optional<std::string> publishedDirection_;
    // Whether this client said "online" for the sign, and so must say "offline" as it goes.
    bool online_ = false;
    // Whether the broker has answered this connection's subscription to the sign's topics,
    // which ends the id check; and whether another sign's "online" stood retained under the
    // id before that.
    bool subscriptionAnswered_ = false;
    bool idTaken_ = false;
    // The sign's topics not yet held: all of them until the broker first answers, then
    // those it refused (a cluster that has just lost a node may, for a few seconds), asked
    // for again from resubscribeAt_; and the request for them that awaits an answer.
    std::vector<std::string> refusedTopics_;
    Clock::time_point resubscribeAt_;
    int resubscribedBy_ = -1;
    std::chrono::milliseconds resubscribeWait_;
    bool subscriptionRefusalSaid_ = false;
    // What libmosquitto last logged as an error.
    std::string lastError_;
    // Publications awaiting the broker's acknowledgement, by message id, and the topics
    // whose refusal has been said.
    std::map<int, std::string> awaited_;
    std::set<std::string> refusalsSaid_;
    std::chrono::milliseconds backoff_;
};

Connection::Connection(const Settings& settings, wire::RecordReader& fromSign)
    : settings_(settings)
    , fromSign_(fromSign)
    , client_(mosquitto_new(nullptr, true, this))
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

bool Connection::forget()
{
    if (client_ == nullptr) {
        outage(std::strerror(ENOMEM));
        return false;
    }
    // One attempt a node, with no id check and no subscription: what stood under the id is
    // cleared whoever left it. A cluster keeps it for every node, so one node is enough.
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
        if (connected_ && next < topics.size()) {
            // An empty retained message removes the one that stood.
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

std::vector<std::string> Connection::retainedTopics() const
{
    std::vector<std::string> topics{settings_.ownTopic("availability"), settings_.ownTopic("state"),
                                    settings_.ownTopic("text/state"),
                                    settings_.ownTopic("direction/state")};
    if (!settings_.discoveryPrefix.empty()) {
        for (const auto& config :
             mqtt_discovery::configsOf({settings_.topic, settings_.signId, settings_.version},
                                       settings_.discoveryPrefix)) {
            topics.push_back(config.topic);
        }
    }
    return topics;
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
        if (result == MOSQ_ERR_SUCCESS) {
            result = serve();
            error = errno;
        }
        const bool wasConnected = std::exchange(connected_, false);
        if (signGone_) {
            break;
        }
        if (protocolRefused_) {
            // The same node at once, in 3.1.1.
            mosquitto_disconnect(client_);
            continue;
        }
        if (wasConnected && Clock::now() - connectedAt_ >= StableConnection) {
            // A connection that held: what follows is a new outage, and retries start
            // quickly again.
            outageSaid_ = false;
            backoff_ = settings_.firstRetry;
            failedInTurn_ = 0;
        }
        if (!loginRefused_) {
            outage(std::string(wasConnected ? "lost" : "cannot reach") + " the MQTT broker at " +
                   brokerName() + ": " + describe(result, error));
        }
        mosquitto_disconnect(client_);
        // The next node at once: the back-off is for a cluster of which none answers.
        node_ = (node_ + 1) % settings_.nodes.size();
        if (++failedInTurn_ >= settings_.nodes.size()) {
            failedInTurn_ = 0;
            waitBeforeRetry();
        }
    }
}

int Connection::serve()
{
    while (!signGone_) {
        if (online_) {
            publishStates();
        }
        int patience = PollMilliseconds;
        if (!refusedTopics_.empty() && resubscribedBy_ < 0) {
            const auto due = std::chrono::ceil<std::chrono::milliseconds>(resubscribeAt_ -
                                                                          Clock::now());
            if (due <= 0ms) {
                resubscribe();
            } else {
                patience = static_cast<int>(std::min<std::int64_t>(patience, due.count()));
            }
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
        if (record.kind == wire::Kind::Running) {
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
    if (!std::exchange(outageSaid_, true)) {
        signGone_ =
            !sendRecord(wire::Kind::Outage, why.substr(0, wire::MaxOutageBytes)) || signGone_;
    }
}

void Connection::say(std::string_view line)
{
    signGone_ = !sendRecord(wire::Kind::Said, line.substr(0, wire::MaxOutageBytes)) || signGone_;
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

void Connection::publishStates()
{
    if (running_ && running_ != published_) {
        publish(settings_.ownTopic("state"), *running_ ? "running" : "paused");
        published_ = running_;
    }
    if (text_ && text_ != publishedText_) {
        publish(settings_.ownTopic("text/state"), *text_);
        publishedText_ = text_;
    }
    if (direction_ && direction_ != publishedDirection_) {
        publish(settings_.ownTopic("direction/state"), *direction_);
        publishedDirection_ = direction_;
    }
}

void Connection::publish(const std::string& topic, std::string_view payload)
{
    int mid = 0;
    if (mosquitto_publish_v5(client_, &mid, topic.c_str(), static_cast<int>(payload.size()),
                             payload.data(), 1, true, nullptr) == MOSQ_ERR_SUCCESS) {
        await(mid, topic);
    }
}

void Connection::await(int mid, const std::string& topic)
{
    if (awaited_.size() >= MostAwaited) {
        awaited_.erase(awaited_.begin());
    }
    awaited_[mid] = topic;
}

void Connection::onPublish(mosquitto*, void* self, int mid, int reason, const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    const auto awaited = connection.awaited_.find(mid);
    if (awaited == connection.awaited_.end()) {
        return;
    }
    const std::string topic = std::move(awaited->second);
    connection.awaited_.erase(awaited);
    if (connection.settings_.forget && reason < 0x80) {
        connection.signGone_ =
            !sendRecord(wire::Kind::Forgotten, topic.substr(0, wire::MaxOutageBytes)) ||
            connection.signGone_;
    }
    // A broker whose access list keeps the sign from a topic answers with a reason (MQTT 5);
    // without this line the sign would look well while nobody hears it. Once a topic.
    if (reason >= 0x80 && connection.refusalsSaid_.insert(topic).second) {
        connection.say("the MQTT broker at " + connection.brokerName() +
                       " refused the sign's message on " + topic + ": " +
                       mosquitto_reason_string(reason));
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
    if (!settings.forget) {
        connection.subscribe();
    }
}

void Connection::subscribe()
{
    const bool v5 = protocol_ == MQTT_PROTOCOL_V5;
    if (checkSignId_) {
        // A broker answers a subscription with its acknowledgement and then the retained
        // messages, before it reads anything more from this client: once the next
        // subscription is acknowledged, the availability that stood before this sign
        // came has arrived, if any did. At QoS 0 it is not held back behind others in
        // flight. This client publishes there only once the check is done and the topic
        // left, so 3.1.1, which has no no-local, hears nothing of its own either.
        const std::string availability = settings_.ownTopic("availability");
        mosquitto_subscribe_v5(client_, nullptr, availability.c_str(), 0,
                               v5 ? MQTT_SUB_OPT_NO_LOCAL : 0, nullptr);
    }
    idTaken_ = false;
    const std::vector<std::string> topics = {settings_.topic,
                                             settings_.switchTopic(),
                                             settings_.ownTopic("text"),
                                             settings_.ownTopic("switch"),
                                             settings_.ownTopic("direction"),
                                             settings_.roomTopic("notify"),
                                             settings_.ownTopic("notify"),
                                             settings_.roomTopic("dismiss"),
                                             settings_.ownTopic("dismiss")};
    refusedTopics_ = topics;
    resubscribe();
}

void Connection::resubscribe()
{
    std::vector<char*> names;
    for (std::string& topic : refusedTopics_) {
        names.push_back(topic.data());
    }
    if (mosquitto_subscribe_multiple(client_, &resubscribedBy_, static_cast<int>(names.size()),
                                     names.data(), 0, 0, nullptr) != MOSQ_ERR_SUCCESS) {
        // Not sent: the connection is going, and the next subscribes anew.
        resubscribedBy_ = -1;
    }
}

void Connection::subscriptionsAnswered(const std::vector<std::string>& asked,
                                       std::span<const int> granted)
{
    const bool first = !std::exchange(subscriptionAnswered_, true);
    resubscribedBy_ = -1;
    if (first && checkSignId_) {
        if (idTaken_) {
            // The sign ends on hearing it, and this client leaves, publishing nothing.
            sendRecord(wire::Kind::IdTaken, brokerName());
            signGone_ = true;
            return;
        }
        const std::string availability = settings_.ownTopic("availability");
        mosquitto_unsubscribe(client_, nullptr, availability.c_str());
        checkSignId_ = false;
    }
    std::vector<std::string> refused;
    int reason = 0;
    for (std::size_t i = 0; i < asked.size() && i < granted.size(); ++i) {
        if (granted[i] >= SubscriptionRefused) {
            refused.push_back(asked[i]);
            reason = granted[i];
        }
    }
    refusedTopics_ = std::move(refused);
    if (!refusedTopics_.empty()) {
        // Asked again, with the back-off: a cluster that has just lost a node refuses for a
        // few seconds, and a sign that gave up would stand deaf until its next connection.
        if (!std::exchange(subscriptionRefusalSaid_, true)) {
            std::string topics;
            for (const std::string& topic : refusedTopics_) {
                topics += (topics.empty() ? "" : ", ") + topic;
            }
            say("the MQTT broker at " + brokerName() + " refused the sign's subscription to " +
                topics + ": " + mosquitto_reason_string(reason) + "; asking again");
        }
        resubscribeAt_ = Clock::now() + resubscribeWait_;
        resubscribeWait_ = std::min(resubscribeWait_ * 2, settings_.longestRetry);
    }
    if (first) {
        publishRetained();
        signGone_ = !sendRecord(wire::Kind::Connected, brokerName()) || signGone_;
    } else if (refusedTopics_.empty()) {
        // A cluster that refused subscriptions may have lost what was published meanwhile:
        // once they hold, the sign's retained topics are published again.
        publishRetained();
    }
}

void Connection::publishRetained()
{
    publish(settings_.ownTopic("availability"), "online");
    online_ = true;
    if (!settings_.discoveryPrefix.empty()) {
        for (const auto& config :
             mqtt_discovery::configsOf({settings_.topic, settings_.signId, settings_.version},
                                       settings_.discoveryPrefix)) {
            publish(config.topic, config.payload);
        }
    }
    // What stood before an outage, or a will, is put right at once.
    published_.reset();
    publishedText_.reset();
    publishedDirection_.reset();
}

void Connection::onSubscribe(mosquitto*, void* self, int mid, int count, const int* granted,
                             const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    if (mid == connection.resubscribedBy_ && mid >= 0) {
        const std::vector<std::string> asked = connection.refusedTopics_;
        connection.subscriptionsAnswered(
            asked, std::span<const int>(granted, granted != nullptr ? std::max(count, 0) : 0));
    }
}

void Connection::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                           const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    if (connection.signGone_) {
        return;
    }
    const Settings& settings = connection.settings_;
    const std::string_view topic(message->topic != nullptr ? message->topic : "");
    const auto size = static_cast<std::size_t>(std::max(message->payloadlen, 0));
    const std::string_view whole(static_cast<const char*>(message->payload), size);
    if (topic == settings.ownTopic("availability")) {
        // Only what stood retained before this sign came tells of another sign.
        connection.idTaken_ = connection.idTaken_ || (message->retain && whole == "online");
        return;
    }
    wire::Kind kind;
    if (topic == settings.topic) {
        kind = wire::Kind::Text;
    } else if (topic == settings.ownTopic("text")) {
        kind = wire::Kind::OwnText;
    } else if (topic == settings.switchTopic() || topic == settings.ownTopic("switch")) {
        kind = wire::Kind::Switch;
    } else if (topic == settings.ownTopic("direction")) {
        kind = wire::Kind::Direction;
    } else if (topic == settings.roomTopic("notify") || topic == settings.ownTopic("notify")) {
        kind = wire::Kind::Notify;
    } else if (topic == settings.roomTopic("dismiss") || topic == settings.ownTopic("dismiss")) {
        kind = wire::Kind::Dismiss;
    } else {
        return;
    }
    if (kind == wire::Kind::Notify || kind == wire::Kind::Dismiss || kind == wire::Kind::Switch) {
        // Whose topic it came on, and whether it stood retained, go first: the sign names
        // the topic in its lines, and takes no notification that stood.
        const bool own = topic == settings.ownTopic("notify") ||
                         topic == settings.ownTopic("dismiss") ||
                         topic == settings.ownTopic("switch");
        const unsigned flags = (own ? unsigned{wire::OwnTopic} : 0U) |
                               (message->retain ? unsigned{wire::Retained} : 0U);
        std::string record(1, static_cast<char>('0' + flags));
        record += whole.substr(0, *wire::maxPayload(kind) - 1);
        connection.signGone_ = !sendRecord(kind, record) || connection.signGone_;
        return;
    }
    // One byte past the largest text is enough to refuse it as too large.
    const std::string_view payload = whole.substr(0, *wire::maxPayload(kind));
    connection.signGone_ = !sendRecord(kind, payload) || connection.signGone_;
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

} // namespace
} // namespace glimm::mqtt_client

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
         glimm::mqtt_wire::Kind::Event});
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
