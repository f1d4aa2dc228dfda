/*
 * Keeps one MQTT connection going on a thread of its own and passes messages between it and the
 * thread that owns the session. MqttSession starts the thread, which runs Connection::run():
 * connect, serve() until the connection ends, wait, try again. Callbacks from libmosquitto turn
 * incoming messages and refusals into events, queued in Shared and signalled through toGui; the
 * wanted state and the request to stop go the other way, signalled through toSession.
 */
#include "mqtt_session.h"

#include "message_text.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mosquitto.h>
#include <mqtt_protocol.h>
#include <poll.h>

namespace glimm::app {

// Owned by both the session object and its thread through a shared_ptr, so a thread left behind at
// the end still has valid memory. `settings` is const and is therefore read without the mutex.
struct MqttSession::Shared {
    explicit Shared(MqttSettings settings)
        : settings(std::move(settings))
    {
    }

    const MqttSettings settings;
    std::mutex mutex;
    // Guarded by `mutex`.
    std::vector<MqttEvent> events;
    std::optional<bool> running;
    bool stop = false;
    bool finished = false;
    // Signalled when `stop` or `finished` changes.
    std::condition_variable changed;
    // Written when `events` gains one, and when the session has something to do.
    WakeFd toGui;
    WakeFd toSession;
};

namespace {

using namespace std::chrono_literals;

constexpr int KeepAliveSeconds = 30;
constexpr qsizetype MaxSwitchBytes = 64;
constexpr std::ptrdiff_t MaxWaitingSwitches = 64;
// How long the session sleeps in poll() at most: libmosquitto's keep-alive needs a call
// now and then, well within KeepAliveSeconds.
constexpr int PollMilliseconds = 5000;

// One thread's whole life with the broker.
class Connection {
public:
    explicit Connection(MqttSession::Shared& shared);
    ~Connection();
    // libmosquitto holds this object's address for its callbacks, so it must not be copied.
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    void run();

private:
    // Serves one connection until it ends; MOSQ_ERR_SUCCESS when asked to stop.
    int serve();
    bool stopping();
    void waitBeforeRetry();
    void post(MqttEvent event);
    // Says that the broker cannot be used, once an outage.
    void outage(const QString& why);
    QString describe(int result, int error) const;
    void publish(const QByteArray& topic, const QByteArray& payload);

    // Plain functions for the C interface: `self` is the pointer given to mosquitto_new(). They
    // run inside the session thread's own calls to libmosquitto, so the members below need no
    // lock.
    static void onConnect(mosquitto*, void* self, int reason, int, const mosquitto_property*);
    static void onMessage(mosquitto*, void* self, const mosquitto_message* message,
                          const mosquitto_property*);
    static void onLog(mosquitto*, void* self, int level, const char* text);

    MqttSession::Shared& shared_;
    const MqttSettings& settings_;
    mosquitto* client_ = nullptr;
    mosquitto_property* connectProperties_ = nullptr;
    bool connected_ = false;
    bool loginRefused_ = false;
    bool outageSaid_ = false;
    std::optional<bool> published_;
    // What libmosquitto last logged as an error (OpenSSL's reason for a failed handshake).
    QString lastError_;
    std::chrono::seconds backoff_ = 1s;
};

// The null id has libmosquitto make one up, and needs the clean session that `true` asks for. What
// is set here must be in place before the first connect and serves each reconnect too. Should
// mosquitto_new() fail, the rest is skipped and run() reports it.
Connection::Connection(MqttSession::Shared& shared)
    : shared_(shared)
    , settings_(shared.settings)
    , client_(mosquitto_new(nullptr, true, this))
{
    if (client_ == nullptr) {
        return;
    }
    mosquitto_int_option(client_, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V5);
    const QByteArray stateTopic = settings_.stateTopic();
    // The 7 is the length of "offline". The will has quality of service 1 and is retained, like
    // the states publish() sends, so it replaces the last of them at the broker.
    mosquitto_will_set_v5(client_, stateTopic.constData(), 7, "offline", 1, true, nullptr);
    if (!settings_.user.isEmpty()) {
        mosquitto_username_pw_set(client_, settings_.user.constData(),
                                  settings_.password ? settings_.password->constData() : nullptr);
    }
    if (settings_.tls) {
        if (settings_.caFile.isEmpty()) {
            mosquitto_int_option(client_, MOSQ_OPT_TLS_USE_OS_CERTS, 1);
        } else {
            mosquitto_tls_set(client_, settings_.caFile.constData(), nullptr, nullptr, nullptr,
                              nullptr);
        }
        // The peer's certificate and its name are always checked.
        mosquitto_tls_opts_set(client_, 1, nullptr, nullptr);
        mosquitto_tls_insecure_set(client_, false);
    }
    mosquitto_property_add_int32(&connectProperties_, MQTT_PROP_MAXIMUM_PACKET_SIZE,
                                 MqttSession::MaxPacketBytes);
    mosquitto_connect_v5_callback_set(client_, &Connection::onConnect);
    mosquitto_message_v5_callback_set(client_, &Connection::onMessage);
    mosquitto_log_callback_set(client_, &Connection::onLog);
}

Connection::~Connection()
{
    mosquitto_property_free_all(&connectProperties_);
    if (client_ != nullptr) {
        mosquitto_destroy(client_);
    }
}

void Connection::run()
{
    if (client_ == nullptr) {
        outage(QString::fromLocal8Bit(std::strerror(ENOMEM)));
        return;
    }
    while (!stopping()) {
        lastError_.clear();
        loginRefused_ = false;
        int result = mosquitto_connect_bind_v5(client_, settings_.host.constData(), settings_.port,
                                               KeepAliveSeconds, nullptr, connectProperties_);
        // Read at once, since later calls may change errno; describe() uses it only for
        // MOSQ_ERR_ERRNO.
        int error = errno;
        if (result == MOSQ_ERR_SUCCESS) {
            result = serve();
            error = errno;
        }
        // Whether onConnect() had accepted this connection decides between "lost" and "cannot
        // reach". Clearing it keeps serve() from publishing on the next connection before the
        // broker has accepted that one.
        const bool wasConnected = std::exchange(connected_, false);
        if (stopping()) {
            break;
        }
        if (!loginRefused_) {
            outage(QStringLiteral("%1 the MQTT broker at %2: %3")
                       .arg(wasConnected ? QStringLiteral("lost") : QStringLiteral("cannot reach"),
                            settings_.brokerName(), describe(result, error)));
        }
        mosquitto_disconnect(client_);
        waitBeforeRetry();
    }
}

int Connection::serve()
{
    for (;;) {
        std::optional<bool> wanted;
        {
            const std::lock_guard lock(shared_.mutex);
            if (shared_.stop) {
                break;
            }
            wanted = shared_.running;
        }
        // An empty `published_` differs from both true and false, so the state goes out once after
        // each accepted connection and then only on a change. A pause and resume that both come
        // before the session looks leave nothing to publish.
        if (connected_ && wanted && wanted != published_) {
            publish(settings_.stateTopic(),
                    *wanted ? QByteArrayLiteral("running") : QByteArrayLiteral("paused"));
            published_ = wanted;
        }

        const int socket = mosquitto_socket(client_);
        if (socket < 0) {
            return MOSQ_ERR_NO_CONN;
        }
        // POLLOUT is asked for only while data waits to go out: an idle socket is nearly always
        // writable, and poll() would return at once each time.
        const auto wantsWrite = static_cast<short>(mosquitto_want_write(client_) ? POLLOUT : 0);
        pollfd watched[] = {{socket, static_cast<short>(POLLIN | wantsWrite), 0},
                            {shared_.toSession.fd(), POLLIN, 0}};
        if (::poll(watched, 2, PollMilliseconds) < 0 && errno != EINTR) {
            return MOSQ_ERR_ERRNO;
        }
        if ((watched[1].revents & POLLIN) != 0) {
            shared_.toSession.drain();
        }
        int result = MOSQ_ERR_SUCCESS;
        // Errors and hang-ups go through the read too, so that libmosquitto finds the failure and
        // gives a result to report.
        if ((watched[0].revents & (POLLIN | POLLERR | POLLHUP)) != 0) {
            result = mosquitto_loop_read(client_, 1);
        }
        if (result == MOSQ_ERR_SUCCESS && mosquitto_want_write(client_)) {
            result = mosquitto_loop_write(client_, 1);
        }
        // Sends the keep-alive pings and notices a broker that has gone silent, so it has to run
        // even when poll() merely timed out.
        if (result == MOSQ_ERR_SUCCESS) {
            result = mosquitto_loop_misc(client_);
        }
        // Comes before the result, so that a refused login ends the connection whatever the read
        // returned.
        if (loginRefused_) {
            return MOSQ_ERR_CONN_REFUSED;
        }
        if (result != MOSQ_ERR_SUCCESS) {
            return result;
        }
    }

    // Asked to stop: whoever watches the signs sees this one go, as its last will would
    // say had it gone without a word.
    if (connected_) {
        publish(settings_.stateTopic(), QByteArrayLiteral("offline"));
    }
    // An orderly disconnect makes the broker discard the will, which is why "offline" is published
    // first.
    mosquitto_disconnect(client_);
    for (int i = 0; i < 10 && mosquitto_want_write(client_); ++i) {
        if (mosquitto_loop_write(client_, 1) != MOSQ_ERR_SUCCESS) {
            break;
        }
    }
    return MOSQ_ERR_SUCCESS;
}

bool Connection::stopping()
{
    const std::lock_guard lock(shared_.mutex);
    return shared_.stop;
}

void Connection::waitBeforeRetry()
{
    std::unique_lock lock(shared_.mutex);
    // Releases the mutex while waiting and ends early when the destructor sets `stop`. The waits
    // run 1, 2, 4, 8, 16 and then 30 seconds, 32 being cut to the maximum, until onConnect() goes
    // back to 1.
    shared_.changed.wait_for(lock, backoff_, [this] { return shared_.stop; });
    backoff_ = std::min<std::chrono::seconds>(backoff_ * 2,
                                              std::chrono::seconds(MqttSession::MaxBackoffSeconds));
}

void Connection::post(MqttEvent event)
{
    {
        const std::lock_guard lock(shared_.mutex);
        // However slow the GUI thread and however fast the broker, what waits is bounded:
        // only the newest text counts, and switch messages, short already, wait in a
        // queue of at most MaxWaitingSwitches.
        if (event.kind == MqttEvent::Kind::Text) {
            std::erase_if(shared_.events, [](const MqttEvent& waiting) {
                return waiting.kind == MqttEvent::Kind::Text;
            });
        } else if (event.kind == MqttEvent::Kind::Switch &&
                   std::ranges::count(shared_.events, MqttEvent::Kind::Switch, &MqttEvent::kind) >=
                       MaxWaitingSwitches) {
            // The newest switch message is the one dropped; it needs no wake, as those waiting
            // bring their own.
            return;
        }
        shared_.events.push_back(std::move(event));
    }
    shared_.toGui.wake();
}

void Connection::outage(const QString& why)
{
    // Stays set through failed retries until onConnect() clears it, so a broker down for an hour
    // yields one event.
    if (!std::exchange(outageSaid_, true)) {
        post({MqttEvent::Kind::Outage, {}, why});
    }
}

QString Connection::describe(int result, int error) const
{
    switch (result) {
    case MOSQ_ERR_ERRNO:
        return QString::fromLocal8Bit(std::strerror(error));
    case MOSQ_ERR_TLS:
        return lastError_.isEmpty() ? QStringLiteral("the TLS handshake failed")
                                    : QStringLiteral("TLS: %1").arg(lastError_);
    case MOSQ_ERR_CONN_LOST:
        return QStringLiteral("the connection was lost");
    case MOSQ_ERR_KEEPALIVE:
        return QStringLiteral("the broker stopped answering");
    default:
        return QString::fromUtf8(mosquitto_strerror(result));
    }
}

void Connection::publish(const QByteArray& topic, const QByteArray& payload)
{
    mosquitto_publish_v5(client_, nullptr, topic.constData(), static_cast<int>(payload.size()),
                         payload.constData(), 1, true, nullptr);
}

void Connection::onConnect(mosquitto*, void* self, int reason, int, const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    if (reason != 0) {
        connection.loginRefused_ = true;
        connection.outage(QStringLiteral("the MQTT broker at %1 refused the connection: %2")
                              .arg(connection.settings_.brokerName(),
                                   QString::fromUtf8(mosquitto_reason_string(reason))));
        return;
    }
    connection.connected_ = true;
    connection.outageSaid_ = false;
    connection.backoff_ = 1s;
    // A will the broker published after an outage is put right at once.
    connection.published_.reset();
    const QByteArray text = connection.settings_.topic;
    const QByteArray switches = connection.settings_.switchTopic();
    mosquitto_subscribe_v5(connection.client_, nullptr, text.constData(), 1, 0, nullptr);
    mosquitto_subscribe_v5(connection.client_, nullptr, switches.constData(), 1, 0, nullptr);
    connection.shared_.toSession.wake();
}

void Connection::onMessage(mosquitto*, void* self, const mosquitto_message* message,
                           const mosquitto_property*)
{
    auto& connection = *static_cast<Connection*>(self);
    const QByteArrayView topic(message->topic);
    const bool isText = topic == connection.settings_.topic;
    if (!isText && topic != connection.settings_.switchTopic()) {
        return;
    }
    // One byte past the largest text is enough to refuse it as too large, and a switch
    // message longer than a few words is neither "start" nor "pause".
    const auto length =
        std::min<qsizetype>(message->payloadlen, isText ? MaxMessageBytes + 1 : MaxSwitchBytes);
    // The bytes are copied because libmosquitto frees the message once the callback returns.
    connection.post({isText ? MqttEvent::Kind::Text : MqttEvent::Kind::Switch,
                     QByteArray(static_cast<const char*>(message->payload), length),
                     {}});
}

void Connection::onLog(mosquitto*, void* self, int level, const char* text)
{
    // libmosquitto logs OpenSSL's reasons ("... certificate verify failed") and nothing
    // of the password; only the last error is kept, for the outage's line.
    if (level == MOSQ_LOG_ERR) {
        // Keeps what follows the last "::", so "SSL routines::certificate verify failed" becomes
        // "certificate verify failed".
        QString line = QString::fromUtf8(text);
        const qsizetype colons = line.lastIndexOf(QLatin1String("::"));
        static_cast<Connection*>(self)->lastError_ = colons >= 0 ? line.mid(colons + 2) : line;
    }
}

} // namespace

MqttSession::MqttSession(MqttSettings settings)
    : shared_(std::make_shared<Shared>(std::move(settings)))
{
    static const bool initialised = [] {
        mosquitto_lib_init();
        return true;
    }();
    (void)initialised;
    // The Connection is a temporary, gone at the end of its statement, so `finished` means that
    // the client has been destroyed too. The lambda holds its own shared_ptr, without which a
    // detached thread would use freed memory.
    thread_ = std::thread([shared = shared_] {
        Connection(*shared).run();
        const std::lock_guard lock(shared->mutex);
        shared->finished = true;
        shared->changed.notify_all();
    });
}

MqttSession::~MqttSession()
{
    std::unique_lock lock(shared_->mutex);
    shared_->stop = true;
    // The session may be asleep in either of two places: the notification ends a back-off wait,
    // the wake ends a poll().
    shared_->changed.notify_all();
    shared_->toSession.wake();
    const bool finished =
        shared_->changed.wait_for(lock, std::chrono::milliseconds(StopWaitMilliseconds),
                                  [this] { return shared_->finished; });
    lock.unlock();
    // A std::thread destroyed while still joinable would end the program, so a session that is not
    // done in time is detached; join() on a finished one returns almost at once.
    if (finished) {
        thread_.join();
    } else {
        thread_.detach();
    }
}

int MqttSession::eventsDescriptor() const
{
    return shared_->toGui.fd();
}

std::vector<MqttEvent> MqttSession::takeEvents()
{
    // Drained before the events are taken: one posted in between wakes the descriptor again, at
    // worst for an empty list. The other way round, its wake could be lost and the event left
    // waiting.
    shared_->toGui.drain();
    const std::lock_guard lock(shared_->mutex);
    return std::exchange(shared_->events, {});
}

void MqttSession::setRunning(bool running)
{
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->running = running;
    }
    shared_->toSession.wake();
}

} // namespace glimm::app
