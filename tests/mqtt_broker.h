#pragma once

// A real Mosquitto broker for tests, started on free loopback ports with a password file
// and, on a second listener, TLS with a certificate authority made by openssl; and a small
// client that publishes and watches topics on it.

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <mosquitto.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace glimm::testing {

// A port on 127.0.0.1 that nothing is bound to now, other than `taken`. It is drawn from
// below the range the system hands out for outgoing connections, so that no client takes
// it while a broker restarts on it.
inline int unusedLoopbackPort(int taken = 0)
{
    for (;;) {
        const int port = 20000 + static_cast<int>(QRandomGenerator::global()->bounded(12000));
        if (port == taken) {
            continue;
        }
        const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        ::close(probe);
        if (free) {
            return port;
        }
    }
}

inline bool acceptsConnections(int port)
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        ::connect(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(probe);
    return connected;
}

// `command`, started with fork() and exec(), which ThreadSanitizer follows; its output goes
// to `output`, and `input`, if any, comes on its standard input.
inline pid_t spawn(const QStringList& command, const QString& output,
                   const QByteArray& input = {})
{
    std::vector<QByteArray> bytes;
    for (const QString& argument : command) {
        bytes.push_back(QFile::encodeName(argument));
    }
    std::vector<char*> argv;
    for (QByteArray& argument : bytes) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const QByteArray outputName = QFile::encodeName(output);
    int pipeEnds[2] = {-1, -1};
    EXPECT_EQ(::pipe(pipeEnds), 0);
    // A password is a line: the pipe holds it whole.
    EXPECT_EQ(::write(pipeEnds[1], input.constData(), input.size()), input.size());
    ::close(pipeEnds[1]);
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeEnds[0], STDIN_FILENO);
        const int file = ::open(outputName.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(file, STDOUT_FILENO);
        ::dup2(file, STDERR_FILENO);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeEnds[0]);
    return child;
}

class MqttBroker {
public:
    static constexpr const char* User = "sign";

    // A broker whose user has `password`: a random one, or another broker's, for a sign
    // that has one password for several brokers.
    explicit MqttBroker(QByteArray password = QByteArray::number(
                            QRandomGenerator::global()->generate64(), 36))
        : password_(std::move(password))
    {
        run({QStringLiteral(GLIMM_MQTT_TEST_BROKER), "setup", dir_.path()}, password_ + '\n');
    }

    ~MqttBroker() { stop(); }

    // Starts the broker: on the ports it had, when it ran before, so that its clients find
    // it again; on the first start, on other ports if another process took the ones drawn.
    void start()
    {
        for (int attempt = 0; attempt < 5; ++attempt) {
            run({QStringLiteral(GLIMM_MQTT_TEST_BROKER), "config", dir_.path(),
                 QString::number(port_), QString::number(tlsPort_),
                 QString::number(selfSignedPort_), QString::number(otherHostPort_)});
            broker_ = spawn({"mosquitto", "-c", path("mosquitto.conf")}, path("broker.log"));
            bool exited = false;
            for (int i = 0; i < 500 && !exited && !listening(); ++i) {
                exited = ::waitpid(broker_, nullptr, WNOHANG) != 0;
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
            if (!exited) {
                break;
            }
            broker_ = -1;
            ASSERT_FALSE(started_) << "the broker cannot start again on its ports:\n"
                                   << log().toStdString();
            port_ = unusedLoopbackPort();
            tlsPort_ = unusedLoopbackPort(port_);
            selfSignedPort_ = unusedLoopbackPort(tlsPort_);
            otherHostPort_ = unusedLoopbackPort(selfSignedPort_);
        }
        ASSERT_TRUE(listening()) << log().toStdString();
        started_ = true;
    }

    bool listening() const
    {
        return acceptsConnections(port_) && acceptsConnections(tlsPort_) &&
               acceptsConnections(selfSignedPort_) && acceptsConnections(otherHostPort_);
    }

    void stop()
    {
        if (broker_ > 0) {
            ::kill(broker_, SIGTERM);
            ::waitpid(broker_, nullptr, 0);
            broker_ = -1;
        }
    }

    // What the broker has logged so far.
    QByteArray log() const
    {
        QFile file(path("broker.log"));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    int port() const { return port_; }
    int tlsPort() const { return tlsPort_; }
    // TLS listeners whose certificates a sign must refuse: one signed by nobody but itself,
    // and one the test authority made out to another host.
    int selfSignedPort() const { return selfSignedPort_; }
    int otherHostPort() const { return otherHostPort_; }
    QByteArray password() const { return password_; }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private:
    void run(const QStringList& command, const QByteArray& input = {}) const
    {
        const pid_t child = spawn(command, path("setup.log"), input);
        int status = -1;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << command.join(' ').toStdString() << " failed; see "
            << path("setup.log").toStdString();
    }

    QTemporaryDir dir_;
    QByteArray password_;
    int port_ = unusedLoopbackPort();
    int tlsPort_ = unusedLoopbackPort(port_);
    // Drawn apart from the two before: a collision only costs another draw on start.
    int selfSignedPort_ = unusedLoopbackPort(tlsPort_);
    int otherHostPort_ = unusedLoopbackPort(selfSignedPort_);
    pid_t broker_ = -1;
    bool started_ = false;
};

// A plain client of the broker's: publishes, and keeps what arrives on its subscriptions.
// It runs libmosquitto's loop itself, on the test's thread, only while the test waits.
class MqttWatcher {
public:
    MqttWatcher(const MqttBroker& broker)
        : MqttWatcher(broker.port(), MqttBroker::User, broker.password())
    {
    }

    // A watcher of the broker on 127.0.0.1:`port`, or over TLS on localhost:`port` when
    // `authority` names the certificate authority to check it against; with no user when
    // `user` is empty.
    MqttWatcher(int port, const QByteArray& user, const QByteArray& password,
                const QString& authority = {})
    {
        static const bool initialised = [] {
            mosquitto_lib_init();
            return true;
        }();
        (void)initialised;
        client_ = mosquitto_new(nullptr, true, this);
        if (!user.isEmpty()) {
            mosquitto_username_pw_set(client_, user.constData(), password.constData());
        }
        if (!authority.isEmpty()) {
            mosquitto_tls_set(client_, QFile::encodeName(authority).constData(), nullptr,
                              nullptr, nullptr, nullptr);
        }
        mosquitto_connect_callback_set(client_, [](mosquitto*, void* self, int reason) {
            static_cast<MqttWatcher*>(self)->accepted_ = reason == 0;
        });
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* message) {
                static_cast<MqttWatcher*>(self)->seen_.push_back(
                    {QByteArray(message->topic),
                     QByteArray(static_cast<const char*>(message->payload), message->payloadlen)});
            });
        EXPECT_EQ(mosquitto_connect(client_, authority.isEmpty() ? "127.0.0.1" : "localhost",
                                    port, 30),
                  MOSQ_ERR_SUCCESS);
        flush();
    }

    // Whether the broker has accepted the connection, after waiting a little for it.
    bool accepted()
    {
        for (int i = 0; i < 100 && !accepted_; ++i) {
            if (mosquitto_loop(client_, 20, 1) != MOSQ_ERR_SUCCESS) {
                break;
            }
        }
        return accepted_;
    }

    ~MqttWatcher()
    {
        mosquitto_disconnect(client_);
        flush();
        mosquitto_destroy(client_);
    }

    // Publishes at QoS 1; on a connection the broker has dropped, once it is made again.
    void publish(const QByteArray& topic, const QByteArray& payload, bool retain = false)
    {
        int result = MOSQ_ERR_NO_CONN;
        for (int attempt = 0; attempt < 20; ++attempt) {
            result = mosquitto_publish(client_, nullptr, topic.constData(),
                                       static_cast<int>(payload.size()), payload.constData(), 1,
                                       retain);
            if (result != MOSQ_ERR_NO_CONN && result != MOSQ_ERR_CONN_LOST) {
                break;
            }
            pump(50);
        }
        EXPECT_EQ(result, MOSQ_ERR_SUCCESS);
        flush();
    }

    // Publishes without waiting, for a burst: what is queued goes with the next wait.
    void queue(const QByteArray& topic, const QByteArray& payload)
    {
        EXPECT_EQ(mosquitto_publish(client_, nullptr, topic.constData(),
                                    static_cast<int>(payload.size()), payload.constData(), 1,
                                    false),
                  MOSQ_ERR_SUCCESS);
    }

    // At QoS 0, as the sign does: a cluster that has just lost a node may refuse a QoS 1
    // subscription for seconds.
    void subscribe(const QByteArray& topic)
    {
        EXPECT_EQ(mosquitto_subscribe(client_, nullptr, topic.constData(), 0), MOSQ_ERR_SUCCESS);
        subscriptions_.push_back(topic);
        flush();
    }

    // Waits until `payload` has arrived on `topic` since the last wait that found one.
    bool waitFor(const QByteArray& topic, const QByteArray& payload)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (std::chrono::steady_clock::now() < deadline) {
            for (std::size_t i = checked_; i < seen_.size(); ++i) {
                if (seen_[i].first == topic && seen_[i].second == payload) {
                    checked_ = i + 1;
                    return true;
                }
            }
            pump(50);
        }
        return false;
    }

    // The last payload seen on `topic`, after taking in what has come.
    QByteArray latest(const QByteArray& topic)
    {
        flush();
        for (auto seen = seen_.rbegin(); seen != seen_.rend(); ++seen) {
            if (seen->first == topic) {
                return seen->second;
            }
        }
        return {};
    }

    // Every payload seen on `topic` so far, oldest first, after taking in what has come.
    QByteArrayList all(const QByteArray& topic)
    {
        flush();
        QByteArrayList payloads;
        for (const auto& [seenTopic, payload] : seen_) {
            if (seenTopic == topic) {
                payloads.append(payload);
            }
        }
        return payloads;
    }

    // Every topic seen so far, once each, oldest first, after taking in what has come.
    QByteArrayList topics()
    {
        flush();
        QByteArrayList topics;
        for (const auto& [seenTopic, payload] : seen_) {
            if (!topics.contains(seenTopic)) {
                topics.append(seenTopic);
            }
        }
        return topics;
    }

    // Sends some of what is queued and takes in what has come, without waiting long.
    void flushNow() { pump(0); }

private:
    // Sends what is queued and takes in what has come.
    void flush()
    {
        for (int i = 0; i < 10; ++i) {
            pump(10);
        }
    }

    // Runs libmosquitto's loop for up to `milliseconds`. A connection the broker dropped (a
    // cluster may drop clients of a node that lost its peer) is made again, with the
    // subscriptions it had.
    void pump(int milliseconds)
    {
        const int result = mosquitto_loop(client_, milliseconds, 1);
        if (result != MOSQ_ERR_CONN_LOST && result != MOSQ_ERR_NO_CONN) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        if (mosquitto_reconnect(client_) == MOSQ_ERR_SUCCESS) {
            for (const QByteArray& topic : subscriptions_) {
                mosquitto_subscribe(client_, nullptr, topic.constData(), 0);
            }
        }
    }

    mosquitto* client_ = nullptr;
    bool accepted_ = false;
    std::vector<QByteArray> subscriptions_;
    std::vector<std::pair<QByteArray, QByteArray>> seen_;
    std::size_t checked_ = 0;
};

} // namespace glimm::testing
