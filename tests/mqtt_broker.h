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

// A port on 127.0.0.1 that nothing listens on now.
inline int freeLoopbackPort()
{
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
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

class MqttBroker {
public:
    static constexpr const char* User = "sign";

    MqttBroker()
        : password_(QByteArray::number(QRandomGenerator::global()->generate64(), 36))
    {
        makeCertificates();
        // The password goes to the broker hashed, and never on a command line.
        writeFile("passwd", QByteArray(User) + ':' + password_ + '\n');
        run("mosquitto_passwd", {"-U", path("passwd")});
        writeFile("password", password_ + '\n');
        writeFile("wrong-password", "not the password\n");
        QString config = QStringLiteral("per_listener_settings false\n"
                                        "allow_anonymous false\n"
                                        "persistence false\n"
                                        "log_dest stderr\n"
                                        "log_type all\n"
                                        "password_file %1\n"
                                        "listener %2 127.0.0.1\n"
                                        "listener %3 127.0.0.1\n"
                                        "cafile %4\ncertfile %5\nkeyfile %6\n")
                             .arg(path("passwd"))
                             .arg(port_)
                             .arg(tlsPort_)
                             .arg(path("ca.crt"), path("server.crt"), path("server.key"));
        // Started as root, Mosquitto would become its own user, who cannot read this folder.
        if (::geteuid() == 0) {
            config += QStringLiteral("user root\n");
        }
        writeFile("mosquitto.conf", config.toUtf8());
    }

    ~MqttBroker() { stop(); }

    void start()
    {
        broker_ = spawn({"mosquitto", "-c", path("mosquitto.conf")}, path("broker.log"));
        for (int i = 0; i < 500 && !(acceptsConnections(port_) && acceptsConnections(tlsPort_));
             ++i) {
            ASSERT_EQ(::waitpid(broker_, nullptr, WNOHANG), 0) << log().toStdString();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(acceptsConnections(port_)) << log().toStdString();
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
    QByteArray password() const { return password_; }
    QString path(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private:
    void makeCertificates()
    {
        const QStringList key{"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                              "-nodes"};
        run("openssl", QStringList{"req", "-x509"} + key +
                           QStringList{"-keyout", path("ca.key"), "-out", path("ca.crt"), "-days",
                                       "2", "-subj", "/CN=Glimm test authority"});
        run("openssl", QStringList{"req", "-x509"} + key +
                           QStringList{"-keyout", path("rogue.key"), "-out", path("rogue.crt"),
                                       "-days", "2", "-subj", "/CN=Somebody else"});
        run("openssl", QStringList{"req"} + key +
                           QStringList{"-keyout", path("server.key"), "-out", path("server.csr"),
                                       "-subj", "/CN=localhost"});
        writeFile("server.ext", "subjectAltName=IP:127.0.0.1,DNS:localhost\n");
        run("openssl", {"x509", "-req", "-in", path("server.csr"), "-CA", path("ca.crt"), "-CAkey",
                        path("ca.key"), "-CAcreateserial", "-out", path("server.crt"), "-days", "2",
                        "-extfile", path("server.ext")});
    }

    void writeFile(const char* name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    // Started with fork() and exec(), which ThreadSanitizer follows; its output goes to
    // `output`.
    static pid_t spawn(const QStringList& command, const QString& output)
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
        const pid_t child = ::fork();
        if (child == 0) {
            const int file = ::open(outputName.constData(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            ::dup2(file, STDOUT_FILENO);
            ::dup2(file, STDERR_FILENO);
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        return child;
    }

    void run(const QString& program, const QStringList& arguments) const
    {
        const pid_t child = spawn(QStringList{program} + arguments, path("tools.log"));
        int status = -1;
        ::waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << program.toStdString() << " failed; see " << path("tools.log").toStdString();
    }

    QTemporaryDir dir_;
    QByteArray password_;
    int port_ = freeLoopbackPort();
    int tlsPort_ = freeLoopbackPort();
    pid_t broker_ = -1;
};

// A plain client of the broker's: publishes, and keeps what arrives on its subscriptions.
// It runs libmosquitto's loop itself, on the test's thread, only while the test waits.
class MqttWatcher {
public:
    MqttWatcher(const MqttBroker& broker)
    {
        static const bool initialised = [] {
            mosquitto_lib_init();
            return true;
        }();
        (void)initialised;
        client_ = mosquitto_new(nullptr, true, this);
        mosquitto_username_pw_set(client_, MqttBroker::User, broker.password().constData());
        mosquitto_message_callback_set(
            client_, [](mosquitto*, void* self, const mosquitto_message* message) {
                static_cast<MqttWatcher*>(self)->seen_.push_back(
                    {QByteArray(message->topic),
                     QByteArray(static_cast<const char*>(message->payload), message->payloadlen)});
            });
        EXPECT_EQ(mosquitto_connect(client_, "127.0.0.1", broker.port(), 30), MOSQ_ERR_SUCCESS);
        flush();
    }

    ~MqttWatcher()
    {
        mosquitto_disconnect(client_);
        flush();
        mosquitto_destroy(client_);
    }

    void publish(const QByteArray& topic, const QByteArray& payload, bool retain = false)
    {
        EXPECT_EQ(mosquitto_publish(client_, nullptr, topic.constData(),
                                    static_cast<int>(payload.size()), payload.constData(), 1,
                                    retain),
                  MOSQ_ERR_SUCCESS);
        flush();
    }

    void subscribe(const QByteArray& topic)
    {
        EXPECT_EQ(mosquitto_subscribe(client_, nullptr, topic.constData(), 1), MOSQ_ERR_SUCCESS);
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
            mosquitto_loop(client_, 50, 1);
        }
        return false;
    }

private:
    // Sends what is queued and takes in what has come.
    void flush()
    {
        for (int i = 0; i < 10; ++i) {
            mosquitto_loop(client_, 10, 1);
        }
    }

    mosquitto* client_ = nullptr;
    std::vector<std::pair<QByteArray, QByteArray>> seen_;
    std::size_t checked_ = 0;
};

} // namespace glimm::testing
