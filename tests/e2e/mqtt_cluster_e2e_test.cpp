// Signs on a broker cluster, as a fleet runs them: a three-node NATS cluster (JetStream, and
// its MQTT listener on each node, which speaks 3.1.1 alone) on loopback ports of its own,
// two real glimm programs given the nodes' addresses in different orders, and a publisher
// on the third node. The node one sign is on is killed; the sign must come back on
// another node, online, with the next text, and take its own "online" for no twin.

#include "mqtt_broker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <array>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>

namespace glimm::testing {
namespace {

constexpr int Nodes = 3;

// Waits for `done`, checking it every 50 ms, for a minute (or `milliseconds`) at most: a
// cluster that has lost a node takes seconds to settle, and a slow machine more.
bool eventually(const std::function<bool()>& done, int milliseconds = 60'000)
{
    QElapsedTimer patience;
    patience.start();
    while (!done()) {
        if (patience.hasExpired(milliseconds)) {
            return false;
        }
        QThread::msleep(50);
    }
    return true;
}

class NatsCluster {
public:
    explicit NatsCluster(bool tls)
        : tls_(tls)
    {
        if (tls_) {
            // The certificate authority and a server certificate for localhost, as the
            // Mosquitto tests have them.
            const pid_t setup =
                spawn({QStringLiteral(GLIMM_MQTT_TEST_BROKER), "setup", dir_.path()},
                      dir_.filePath("setup.log"), "unused\n");
            int status = -1;
            ::waitpid(setup, &status, 0);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        int last = 0;
        for (int i = 0; i < Nodes; ++i) {
            for (int* port : {&mqtt_[i], &client_[i], &route_[i]}) {
                *port = last = unusedLoopbackPort(last);
            }
        }
        for (int i = 0; i < Nodes; ++i) {
            writeConfig(i);
            start(i);
        }
    }

    ~NatsCluster()
    {
        for (int i = 0; i < Nodes; ++i) {
            kill(i, SIGTERM);
        }
    }

    void start(int node)
    {
        servers_[node] = spawn({"nats-server", "-c", config(node)}, log(node));
    }

    // Ends the node as a power cut would, without a word to its clients or its peers.
    void kill(int node, int signal = SIGKILL)
    {
        if (servers_[node] > 0) {
            ::kill(servers_[node], signal);
            ::waitpid(servers_[node], nullptr, 0);
            servers_[node] = -1;
        }
    }

    // Whether the cluster serves MQTT on `nodes`: each takes a client (the cluster has its
    // JetStream leader, and the streams MQTT keeps its sessions in), and a retained message
    // published on one is read on another. After a node dies, the others take seconds to
    // agree on new leaders; meanwhile they may refuse clients and lose retained messages.
    bool ready(const std::vector<int>& nodes)
    {
        return eventually([&] {
            for (const int node : nodes) {
                if (!acceptsConnections(mqtt_[node]) ||
                    !MqttWatcher(mqtt_[node], {}, {}, authority()).accepted()) {
                    return false;
                }
            }
            const QByteArray probe = "probe/" + QByteArray::number(++probes_);
            MqttWatcher publisher(mqtt_[nodes.back()], {}, {}, authority());
            MqttWatcher reader(mqtt_[nodes.front()], {}, {}, authority());
            if (!publisher.accepted() || !reader.accepted()) {
                return false;
            }
            publisher.publish(probe, "here", true);
            reader.subscribe(probe);
            for (int i = 0; i < 20; ++i) {
                if (reader.latest(probe) == "here") {
                    return true;
                }
            }
            return false;
        });
    }

    // The address that names the nodes in `order`.
    QString address(std::array<int, Nodes> order) const
    {
        QStringList nodes;
        for (const int node : order) {
            nodes += QStringLiteral("%1:%2").arg(tls_ ? "localhost" : "127.0.0.1").arg(mqtt_[node]);
        }
        return QStringLiteral("%1://%2/signs").arg(tls_ ? "mqtts" : "mqtt", nodes.join(','));
    }

    QString nodeName(int node) const
    {
        return QStringLiteral("%1:%2").arg(tls_ ? "localhost" : "127.0.0.1").arg(mqtt_[node]);
    }

    int mqttPort(int node) const { return mqtt_[node]; }
    QString authority() const { return tls_ ? dir_.filePath("ca.crt") : QString(); }
    QString folder() const { return dir_.path(); }

    QByteArray logs() const
    {
        QByteArray all;
        for (int i = 0; i < Nodes; ++i) {
            QFile file(log(i));
            all += "--- node " + QByteArray::number(i + 1) + '\n';
            all += file.open(QIODevice::ReadOnly) ? file.readAll().right(4000) : QByteArray();
        }
        return all;
    }

private:
    QString config(int node) const { return dir_.filePath(QStringLiteral("n%1.conf").arg(node + 1)); }
    QString log(int node) const { return dir_.filePath(QStringLiteral("n%1.log").arg(node + 1)); }

    void writeConfig(int node) const
    {
        QStringList routes;
        for (int i = 0; i < Nodes; ++i) {
            routes += QStringLiteral("nats://127.0.0.1:%1").arg(route_[i]);
        }
        QString text = QStringLiteral("server_name: n%1\n"
                                      "listen: 127.0.0.1:%2\n"
                                      "jetstream { store_dir: \"%3\" }\n"
                                      "cluster { name: glimm, listen: 127.0.0.1:%4, routes: [%5] }\n")
                           .arg(node + 1)
                           .arg(client_[node])
                           .arg(dir_.filePath(QStringLiteral("js%1").arg(node + 1)))
                           .arg(route_[node])
                           .arg(routes.join(", "));
        text += QStringLiteral("mqtt { listen: 127.0.0.1:%1").arg(mqtt_[node]);
        if (tls_) {
            text += QStringLiteral(", tls { cert_file: \"%1\", key_file: \"%2\" }")
                        .arg(dir_.filePath("server.crt"), dir_.filePath("server.key"));
        }
        text += " }\n";
        QFile file(config(node));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text.toUtf8());
    }

    bool tls_;
    QTemporaryDir dir_;
    std::array<int, Nodes> mqtt_{};
    std::array<int, Nodes> client_{};
    std::array<int, Nodes> route_{};
    std::array<pid_t, Nodes> servers_{-1, -1, -1};
    int probes_ = 0;
};

// A real glimm program showing the room "signs" of the cluster, with no display.
class SignProgram {
public:
    SignProgram(const NatsCluster& cluster, const char* id, std::array<int, Nodes> order)
        : output_(cluster.folder() + "/sign-" + id + ".log")
    {
        QStringList command{GLIMM_BINARY, "-platform", "offscreen", "--mqtt",
                            cluster.address(order), "--sign-id", id};
        if (!cluster.authority().isEmpty()) {
            command += {"--mqtt-ca", cluster.authority()};
        }
        pid_ = spawn(command, output_);
    }

    ~SignProgram() { end(); }

    // Ends the program as a service manager would. Its MQTT client, which outlives it for
    // a moment, says goodbye for it.
    void end()
    {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
    }

    // What it has said on standard error so far.
    QByteArray said() const
    {
        QFile file(output_);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

private:
    QString output_;
    pid_t pid_ = -1;
};

class SignsOnACluster : public ::testing::TestWithParam<bool> {};

TEST_P(SignsOnACluster, ASignWhoseNodeDiesComesBackOnAnotherWithTheNextText)
{
    NatsCluster cluster(GetParam());
    ASSERT_TRUE(cluster.ready({0, 1, 2})) << cluster.logs().toStdString();
    MqttWatcher watcher(cluster.mqttPort(2), {}, {}, cluster.authority());
    ASSERT_TRUE(watcher.accepted());
    watcher.subscribe("signs/#");
    watcher.publish("signs", "First text", true);

    // The first on node 1, the second on node 2; the publisher on node 3.
    SignProgram first(cluster, "first", {0, 1, 2});
    SignProgram second(cluster, "second", {1, 2, 0});
    const auto says = [&watcher](const QByteArray& topic, const QByteArray& payload,
                                 int patience = 60'000) {
        return eventually([&] { return watcher.latest(topic) == payload; }, patience);
    };
    ASSERT_TRUE(says("signs/first/text/state", "First text")) << first.said().toStdString();
    ASSERT_TRUE(says("signs/second/text/state", "First text")) << second.said().toStdString();
    EXPECT_EQ(watcher.latest("signs/first/availability"), "online");

    QElapsedTimer sinceTheNodeDied;
    sinceTheNodeDied.start();
    cluster.kill(0);
    // On node 2, or on node 3 when node 2 refused it while the cluster re-elected.
    const QByteArray movedTo = " instead of " + cluster.nodeName(0).toUtf8() + '\n';
    ASSERT_TRUE(eventually([&] { return first.said().contains(movedTo); }))
        << first.said().toStdString() << cluster.logs().toStdString();
    // A measurement for the record, not a judgement: it depends on which node led the
    // cluster's JetStream, and on the machine.
    std::cout << "the sign was on another node " << sinceTheNodeDied.elapsed()
              << " ms after its node died\n";

    // A publisher on NATS waits for the cluster to settle, and publishes again what has
    // not arrived: for seconds after losing a node, the cluster may lose a retained
    // message, or drop a client that then comes back. That is the cluster's to mend, not
    // the sign's.
    ASSERT_TRUE(cluster.ready({1, 2})) << cluster.logs().toStdString();
    EXPECT_TRUE(eventually([&] {
        watcher.publish("signs", "Next text", true);
        return says("signs/first/text/state", "Next text", 5'000) &&
               says("signs/second/text/state", "Next text", 5'000);
    })) << first.said().toStdString() << second.said().toStdString()
        << cluster.logs().toStdString();
    EXPECT_TRUE(says("signs/first/availability", "online"))
        << "its will may fire on the cluster; its new connection says online after it";
    EXPECT_FALSE(first.said().contains("another sign")) << first.said().toStdString();
    EXPECT_TRUE(first.said().contains("has no MQTT 5: the sign speaks MQTT 3.1.1"));
}

INSTANTIATE_TEST_SUITE_P(MqttCluster, SignsOnACluster, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "OverTls" : "Plain"; });

} // namespace
} // namespace glimm::testing
