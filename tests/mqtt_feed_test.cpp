#include <glimm/glimmage.h>

#include "cli/command_line.h"
#include "cli/startup.h"
#include "feeds/mqtt_client_process.h"
#include "feeds/mqtt_settings_record.h"
#include "feeds/mqtt_wire.h"
#include "feeds/text_feed.h"
#include "marquee_probe.h"
#include "mqtt_broker.h"
#include "named_cases.h"
#include "rogue_broker.h"
#include "scripted_broker.h"
#include "standard_error.h"
#include "version.h"
#include "version_closing_proxy.h"
#include "window/unit1.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <array>
#include <csignal>
#include <functional>

namespace glimm::app {
namespace {

using namespace glimm::testing;

// Runs the event loop until `done`, or for long enough that it never will.
bool waitUntil(const std::function<bool()>& done)
{
    QDeadlineTimer patience(40'000);
    while (!done()) {
        if (patience.hasExpired()) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Runs the event loop for `milliseconds`, whether events come or not.
void runEventsFor(int milliseconds)
{
    const QDeadlineTimer until(milliseconds);
    while (!until.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, milliseconds);
    }
}

// A sign as the program makes it from its command line.
struct Sign {
    // Retries come quickly, so that tests of them need not wait seconds.
    explicit Sign(const QStringList& arguments,
                  std::chrono::milliseconds firstRetry = std::chrono::milliseconds(50),
                  std::optional<std::chrono::milliseconds> clientPatience = std::nullopt)
        : arguments(arguments)
    {
        const CommandLine command = ReadCommandLine(QStringList{"glimm"} + arguments);
        EXPECT_TRUE(command.options && command.options->feed)
            << command.standardError.toStdString();
        if (command.options) {
            StartOptions options = *command.options;
            if (options.feed) {
                options.feed->mqtt.clientProgram = GLIMM_MQTT_CLIENT;
                options.feed->mqtt.firstRetry = firstRetry;
                options.feed->mqtt.longestRetry = std::max(firstRetry * 4, firstRetry);
                options.feed->mqtt.clientPatience =
                    clientPatience.value_or(options.feed->mqtt.clientPatience);
            }
            ShowMainWindow(form, options);
            feed = StartFeed(form, options);
        }
    }

    QString text() const { return form.Glimmage1->Text(); }

    const QStringList arguments;
    TForm1 form;
    std::unique_ptr<TextFeed> feed;
};

class BrokerFeed : public EmptyRun {
protected:
    static void SetUpTestSuite()
    {
        broker = new MqttBroker;
        broker->start();
    }
    static void TearDownTestSuite()
    {
        delete broker;
        broker = nullptr;
    }

    void SetUp() override
    {
        EmptyRun::SetUp();
        ASSERT_TRUE(broker != nullptr && acceptsConnections(broker->port()));
        topic =
            QByteArray("signs/") + ::testing::UnitTest::GetInstance()->current_test_info()->name();
        watcher = std::make_unique<MqttWatcher>(*broker);
    }
    void TearDown() override
    {
        watcher.reset();
        EmptyRun::TearDown();
    }

    // A topic of the sign `id`'s own.
    QByteArray own(const char* id, const char* leaf) const { return topic + '/' + id + '/' + leaf; }

    // Waits until the sign `id` is subscribed: it says its state once it is.
    void waitUntilConnected(const char* id = "plain")
    {
        watcher->subscribe(own(id, "state"));
        ASSERT_TRUE(watcher->waitFor(own(id, "state"), "paused"));
    }

    // A sign "plain" (or `id`) on `topic` over plain MQTT, its password in a file (none
    // with a null `passwordFile`).
    QStringList plain(const char* passwordFile = "password", const char* id = "plain") const
    {
        QStringList arguments{"--mqtt",
                              QStringLiteral("mqtt://%1@127.0.0.1:%2/%3")
                                  .arg(QLatin1String(MqttBroker::User))
                                  .arg(broker->port())
                                  .arg(QString::fromUtf8(topic)),
                              "--sign-id", id};
        if (passwordFile != nullptr) {
            arguments += {"--mqtt-password-file", broker->path(passwordFile)};
        }
        return arguments;
    }
    // A sign "tls" on `topic` over TLS, checking the broker against `authority`.
    QStringList overTls(const char* authority = "ca.crt", int port = 0) const
    {
        return {"--mqtt",
                QStringLiteral("mqtts://%1@localhost:%2/%3")
                    .arg(QLatin1String(MqttBroker::User))
                    .arg(port != 0 ? port : broker->tlsPort())
                    .arg(QString::fromUtf8(topic)),
                "--mqtt-password-file",
                broker->path("password"),
                "--mqtt-ca",
                broker->path(authority),
                "--sign-id",
                "tls"};
    }

    // How many connections the broker has taken on `port`, whatever became of them.
    qsizetype connectionsSeen(int port)
    {
        const QByteArray onPort = " on port " + QByteArray::number(port) + '.';
        qsizetype count = 0;
        for (const QByteArray& line : broker->log().split('\n')) {
            count += line.contains("New connection from") && line.endsWith(onPort);
        }
        return count;
    }

    static MqttBroker* broker;
    QByteArray topic;
    std::unique_ptr<MqttWatcher> watcher;
};

MqttBroker* BrokerFeed::broker = nullptr;

TEST_F(BrokerFeed, TwoSignsOnOneTopicTakeTheRetainedMessageOneOverTls)
{
    watcher->publish(topic, "Welcome to the hall", true);
    Sign plainSign(plain());
    Sign tlsSign(overTls());
    EXPECT_TRUE(waitUntil([&] {
        return plainSign.text() == "Welcome to the hall" && tlsSign.text() == "Welcome to the hall";
    })) << plainSign.text().toStdString()
        << " / " << tlsSign.text().toStdString();
    EXPECT_EQ(plainSign.form.Memo1->toPlainText(), "Welcome to the hall");

    watcher->publish(topic, "Closing at six");
    EXPECT_TRUE(waitUntil([&] {
        return plainSign.text() == "Closing at six" && tlsSign.text() == "Closing at six";
    }));
    EXPECT_FALSE(plainSign.form.Glimmage1->Enabled()) << "a new text does not start the board";
}

TEST_F(BrokerFeed, TheSwitchTopicStartsAndPausesAndTheStateTopicSaysSo)
{
    QByteArray said;
    watcher->subscribe(own("plain", "availability"));
    {
        Sign sign(plain());
        EXPECT_TRUE(watcher->waitFor(own("plain", "availability"), "online"));
        waitUntilConnected();
        said = standardErrorOf([&] {
            watcher->publish(topic + "/switch", "start");
            EXPECT_TRUE(waitUntil([&] { return sign.form.Glimmage1->Enabled(); }));
            EXPECT_TRUE(watcher->waitFor(own("plain", "state"), "running"));

            watcher->publish(topic + "/switch", "stop it");
            watcher->publish(own("plain", "switch"), "pause");
            EXPECT_TRUE(waitUntil([&] { return !sign.form.Glimmage1->Enabled(); }));
            EXPECT_TRUE(watcher->waitFor(own("plain", "state"), "paused"));

            // Switch in the window, as a person would.
            sign.form.Button1->click();
            EXPECT_TRUE(watcher->waitFor(own("plain", "state"), "running"));
        });
    }
    EXPECT_TRUE(watcher->waitFor(own("plain", "availability"), "offline"))
        << "a sign that ends says so";
    EXPECT_EQ(said, "glimm: MQTT topic " + topic +
                        "/switch: 'stop it' is neither start nor pause; ignored\n");
}

TEST_F(BrokerFeed, TheNewestOfABurstOfStartsAndPausesWins)
{
    Sign sign(plain());
    waitUntilConnected();
    // 302 alternating, the last a start; then a text, which comes after all of them.
    for (int i = 0; i < 302; ++i) {
        watcher->queue(topic + "/switch", i % 2 == 0 ? "pause" : "start");
    }
    watcher->queue(topic, "After the burst");
    ASSERT_TRUE(waitUntil([&] {
        watcher->flushNow();
        return sign.text() == "After the burst";
    }));
    EXPECT_TRUE(sign.form.Glimmage1->Enabled());
    // The states of the burst may still be on their way: the last of them is "running".
    EXPECT_TRUE(waitUntil([&] { return watcher->latest(own("plain", "state")) == "running"; }));
}

TEST_F(BrokerFeed, EachSignOfARoomTakesTheRoomsTextAndItsOwn)
{
    Sign hall(plain("password", "hall"));
    Sign desk(plain("password", "desk"));
    waitUntilConnected("hall");
    waitUntilConnected("desk");
    watcher->subscribe(own("hall", "availability"));

    watcher->publish(topic, "Welcome");
    ASSERT_TRUE(waitUntil([&] { return hall.text() == "Welcome" && desk.text() == "Welcome"; }));

    // The desk's own text stands over the room's, and the hall never sees it.
    watcher->publish(own("desk", "text"), "Ask here");
    ASSERT_TRUE(waitUntil([&] { return desk.text() == "Ask here"; }));
    watcher->publish(topic, "Closing at six");
    ASSERT_TRUE(waitUntil([&] { return hall.text() == "Closing at six"; }));
    EXPECT_EQ(desk.text(), "Ask here");
    // An empty message gives the room's text back.
    watcher->publish(own("desk", "text"), "");
    EXPECT_TRUE(waitUntil([&] { return desk.text() == "Closing at six"; }));

    // A sign's own switch moves that sign alone.
    watcher->publish(own("hall", "switch"), "start");
    EXPECT_TRUE(waitUntil([&] { return hall.form.Glimmage1->Enabled(); }));
    EXPECT_TRUE(watcher->waitFor(own("hall", "state"), "running"));
    EXPECT_FALSE(desk.form.Glimmage1->Enabled());
}

TEST_F(BrokerFeed, OneSignOfARoomGoingLeavesTheOthersStateAndAvailabilityTrue)
{
    Sign hall(plain("password", "hall"));
    waitUntilConnected("hall");
    {
        Sign desk(plain("password", "desk"));
        waitUntilConnected("desk");
    }
    // Whoever looks now finds what stands retained for each.
    MqttWatcher late(*broker);
    late.subscribe(own("hall", "availability"));
    late.subscribe(own("desk", "availability"));
    late.subscribe(own("hall", "state"));
    EXPECT_TRUE(late.waitFor(own("hall", "availability"), "online"));
    EXPECT_TRUE(late.waitFor(own("desk", "availability"), "offline"));
    EXPECT_TRUE(late.waitFor(own("hall", "state"), "paused"));
}

TEST_F(BrokerFeed, AnOnlineLeftBehindByASignThatDiedWithItsBrokerIsTakenOver)
{
    // A power cut took the sign and its broker together: the broker, which keeps retained
    // messages on disk, never sent the will, and "online" stands for a sign that is gone.
    watcher->publish(own("plain", "availability"), "online", true);
    watcher->subscribe(own("plain", "state"));
    std::unique_ptr<Sign> sign;
    const QByteArray said = standardErrorUntil(
        [&](const QByteArray& so) {
            return so.contains("takes the name over") &&
                   watcher->all(own("plain", "state")).contains("paused");
        },
        [&] {
            if (!sign) {
                sign = std::make_unique<Sign>(plain());
                QObject::connect(sign->feed.get(), &TextFeed::failed,
                                 [](const QString& why) { ADD_FAILURE() << why.toStdString(); });
            }
            runEventsFor(20);
        });
    EXPECT_TRUE(said.contains("glimm: no sign answered for the 'online' that stood under "
                              "'plain' on the MQTT broker at 127.0.0.1:" +
                              QByteArray::number(broker->port()) + ": it was left behind"))
        << said.toStdString();
    watcher->publish(topic, "Back after the power cut");
    EXPECT_TRUE(waitUntil([&] { return sign->text() == "Back after the power cut"; }));
}

TEST_F(BrokerFeed, TheSignsOwnStatesPutRightOnTheBrokerHealWithinSecondsAndOnce)
{
    // A cluster that lost a retained message, a will an old connection fired late, a hand
    // that overwrote a state: what the broker holds of the sign is put right, once.
    Sign sign(plain());
    waitUntilConnected();
    watcher->subscribe(own("plain", "availability"));
    watcher->subscribe(own("plain", "direction/state"));
    ASSERT_TRUE(watcher->waitFor(own("plain", "availability"), "online"));
    QElapsedTimer since;
    since.start();
    watcher->publish(own("plain", "state"), "running", true);
    watcher->publish(own("plain", "availability"), "offline", true);
    watcher->publish(own("plain", "direction/state"), "rtl", true);
    for (const auto& [leaf, truth] :
         {std::pair{"state", "paused"}, std::pair{"availability", "online"},
          std::pair{"direction/state", "auto"}}) {
        EXPECT_TRUE(waitUntil([&] { return watcher->latest(own("plain", leaf)) == truth; }))
            << leaf;
    }
    EXPECT_LT(since.elapsed(), 10'000);
    // And then nothing more: the sign does not answer its own publications.
    runEventsFor(3000);
    for (const char* leaf : {"state", "availability", "direction/state"}) {
        const QByteArrayList seen = watcher->all(own("plain", leaf));
        const qsizetype put = seen.lastIndexOf(leaf == QByteArray("availability") ? "offline"
                                               : leaf == QByteArray("state")      ? "running"
                                                                                  : "rtl");
        EXPECT_EQ(seen.size() - put, 2) << leaf << ": " << seen.join(' ').toStdString();
    }
    EXPECT_FALSE(sign.form.Glimmage1->Enabled()) << "the sign was never asked to run";
}

TEST_F(BrokerFeed, ASecondSignUnderAnIdThatIsOnlineFailsAndLeavesTheFirstOnline)
{
    Sign first(plain("password", "hall"));
    waitUntilConnected("hall");
    QString failure;
    const QByteArray said = standardErrorOf([&] {
        Sign second(plain("password", "hall"));
        QObject::connect(second.feed.get(), &TextFeed::failed,
                         [&failure](const QString& why) { failure = why; });
        EXPECT_TRUE(waitUntil([&] { return !failure.isEmpty(); }));
    });
    EXPECT_TRUE(failure.contains("another sign is online as 'hall'")) << failure.toStdString();
    EXPECT_TRUE(failure.contains("--sign-id"));
    EXPECT_FALSE(said.contains("another sign")) << "the feed says why; the program prints it";

    MqttWatcher late(*broker);
    late.subscribe(own("hall", "availability"));
    EXPECT_TRUE(late.waitFor(own("hall", "availability"), "online"));
    EXPECT_EQ(late.latest(own("hall", "availability")), "online");
    // And the first still answers.
    watcher->publish(own("hall", "text"), "Still here");
    EXPECT_TRUE(waitUntil([&] { return first.text() == "Still here"; }));
}

TEST_F(BrokerFeed, ARefusedPayloadIsSaidAndTheTextStays)
{
    Sign sign(plain());
    waitUntilConnected();
    const QByteArray said = standardErrorOf([&] {
        watcher->publish(topic, "Good");
        EXPECT_TRUE(waitUntil([&] { return sign.text() == "Good"; }));
        watcher->publish(topic, "not \xC3 UTF-8");
        watcher->publish(topic + "/switch", "start");
        EXPECT_TRUE(waitUntil([&] { return sign.form.Glimmage1->Enabled(); }));
    });
    EXPECT_EQ(sign.text(), "Good");
    EXPECT_TRUE(said.startsWith("glimm: MQTT topic " + topic + ": ")) << said.toStdString();
    EXPECT_TRUE(said.contains("UTF-8"));
    EXPECT_EQ(said.count('\n'), 1);
}

// A broker that will not have the sign: said once, however often the sign tries again.
struct RefusalCase : NamedCase {
    enum Listener { Plain, Tls, SelfSigned, OtherHost };
    Listener listener;
    // The password file or the certificate authority the sign is given.
    const char* given;
    const char* says;
};

class BrokerRefuses : public BrokerFeed, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(BrokerRefuses, OnceHoweverOftenTheSignRetries)
{
    const RefusalCase& refusal = GetParam();
    const int port = std::array{broker->port(), broker->tlsPort(), broker->selfSignedPort(),
                                broker->otherHostPort()}[refusal.listener];
    const qsizetype before = connectionsSeen(port);
    Sign sign(refusal.listener == RefusalCase::Plain ? plain(refusal.given)
                                                     : overTls(refusal.given, port));
    watcher->publish(topic, "Never shown", true);
    const QByteArray said = standardErrorOf([&] {
        // The first try and two retries, each two connections: the check that the broker
        // answers, then the client's own.
        EXPECT_TRUE(waitUntil([&] { return connectionsSeen(port) >= before + 6; }))
            << broker->log().toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(sign.text(), "Mem\r\n");
    });
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.contains(refusal.says)) << said.toStdString();
    EXPECT_FALSE(said.contains("not the password"));
}

INSTANTIATE_TEST_SUITE_P(
    BrokerFeed, BrokerRefuses,
    ::testing::Values(RefusalCase{{"WrongPassword"},
                                  RefusalCase::Plain,
                                  "wrong-password",
                                  "refused the connection: Not authorized"},
                      // What OpenSSL found wrong with the certificate, in its own words.
                      RefusalCase{
                          {"CertificateTheAuthorityDidNotSign"},
                          RefusalCase::Tls,
                          "rogue.crt",
                          "the broker's certificate was refused: self-signed certificate in "
                          "certificate chain"},
                      // The user named, and no password: the broker's reason alone would
                      // not tell the operator what is missing.
                      RefusalCase{{"NoPassword"},
                                  RefusalCase::Plain,
                                  nullptr,
                                  "(no password was given for user sign: set GLIMM_MQTT_PASSWORD "
                                  "or give --mqtt-password-file)"},
                      RefusalCase{{"SelfSignedCertificate"},
                                  RefusalCase::SelfSigned,
                                  "ca.crt",
                                  "the broker's certificate was refused: self-signed certificate"},
                      RefusalCase{{"AnotherHostsCertificate"},
                                  RefusalCase::OtherHost,
                                  "ca.crt",
                                  "the broker's certificate was refused: hostname mismatch"}),
    caseName);

TEST_F(BrokerFeed, SignsSurviveTheBrokerGoingAwayAndCatchUpWhenItIsBack)
{
    Sign first(plain());
    Sign second(overTls());
    watcher->publish(topic, "Before", true);
    ASSERT_TRUE(waitUntil([&] { return first.text() == "Before" && second.text() == "Before"; }));

    const QByteArray said = standardErrorOf([&] {
        watcher.reset();
        broker->stop();
        broker->start();
        watcher = std::make_unique<MqttWatcher>(*broker);
        watcher->publish(topic, "After", true);
        EXPECT_TRUE(waitUntil([&] { return first.text() == "After" && second.text() == "After"; }))
            << first.text().toStdString() << " / " << second.text().toStdString();
    });
    EXPECT_EQ(said.count("lost the MQTT broker"), 2) << said.toStdString();
    EXPECT_EQ(said.count("connected to the MQTT broker at 127.0.0.1:" +
                         QByteArray::number(broker->port()) + " again\n"),
              1)
        << said.toStdString();
    EXPECT_EQ(said.count("connected to the MQTT broker at localhost:" +
                         QByteArray::number(broker->tlsPort()) + " again\n"),
              1)
        << said.toStdString();
    EXPECT_EQ(said.count('\n'), 4)
        << "a line a sign for the outage, however many retries, and one for its end";
}

// What a sign does over MQTT 5 it does over 3.1.1, for brokers that have no 5: a row a
// topic, the sign speaking 3.1.1 only.
struct SignOver311 {
    MqttWatcher& watcher;
    Sign& sign;
    QByteArray topic;
    QByteArray own(const char* leaf) const { return topic + "/v3/" + leaf; }
    // Whether the sign's topic `leaf` comes to hold `payload`, the sign running meanwhile.
    bool says(const char* leaf, const QByteArray& payload)
    {
        return waitUntil([&] { return watcher.latest(own(leaf)) == payload; });
    }
};

struct Over311Case : NamedCase {
    QStringList arguments;
    std::function<void(SignOver311&)> steps;
};

class Over311 : public BrokerFeed, public ::testing::WithParamInterface<Over311Case> {};

TEST_P(Over311, TheSignDoesWhatItDoesOver5)
{
    watcher->subscribe(topic + "/#");
    watcher->subscribe("homeassistant/#");
    Sign sign(plain("password", "v3") + QStringList{"--mqtt-version", "3.1.1"} +
              GetParam().arguments);
    ASSERT_TRUE(waitUntil([&] { return watcher->latest(own("v3", "availability")) == "online"; }));
    // Mosquitto logs a client's protocol as p2 for 3.1.1 and p5 for 5.
    EXPECT_FALSE(broker->log().contains("(p5, ")) << broker->log().toStdString();
    SignOver311 over311{*watcher, sign, topic};
    GetParam().steps(over311);
}

INSTANTIATE_TEST_SUITE_P(
    BrokerFeed, Over311,
    ::testing::Values(
        Over311Case{{"TheRoomsTextAndItsOwn"},
                    {},
                    [](SignOver311& on) {
                        on.watcher.publish(on.topic, "Welcome", true);
                        EXPECT_TRUE(waitUntil([&] { return on.sign.text() == "Welcome"; }));
                        on.watcher.publish(on.own("text"), "Ask here");
                        EXPECT_TRUE(waitUntil([&] { return on.sign.text() == "Ask here"; }));
                        EXPECT_TRUE(on.says("text/state", "Ask here"));
                    }},
        Over311Case{{"SwitchesAndState"},
                    {},
                    [](SignOver311& on) {
                        on.watcher.publish(on.topic + "/switch", "start");
                        EXPECT_TRUE(on.says("state", "running"));
                        on.watcher.publish(on.own("switch"), "pause");
                        EXPECT_TRUE(on.says("state", "paused"));
                        EXPECT_FALSE(on.sign.form.Glimmage1->Enabled());
                    }},
        Over311Case{{"Direction"},
                    {},
                    [](SignOver311& on) {
                        on.watcher.publish(on.own("direction"), "rtl");
                        EXPECT_TRUE(on.says("direction/state", "rtl"));
                    }},
        Over311Case{{"NotificationsAndEvents"},
                    {"--interval", "10", "--start"},
                    [](SignOver311& on) {
                        on.watcher.publish(on.own("notify"), R"({"text":"Bell","hold":true,"id":"b"})");
                        EXPECT_TRUE(waitUntil([&] { return on.sign.text() == "Bell"; }));
                        on.watcher.publish(on.topic + "/dismiss", "b");
                        EXPECT_TRUE(on.says(
                            "event",
                            R"({"event":"notification","id":"b","state":"dismissed","text":"Bell"})"));
                    }},
        Over311Case{{"Discovery"},
                    {"--discovery"},
                    [](SignOver311& on) {
                        EXPECT_TRUE(waitUntil([&] {
                            const QByteArrayList seen = on.watcher.topics();
                            return std::any_of(seen.cbegin(), seen.cend(), [](const QByteArray& t) {
                                return t.startsWith("homeassistant/switch/glimm_v3_") &&
                                       t.endsWith("/running/config");
                            });
                        }));
                    }},
        // Without no-local, the check of the id still finds another sign, and only another.
        Over311Case{{"AnotherSignUnderTheId"},
                    {},
                    [](SignOver311& on) {
                        QString failure;
                        standardErrorOf([&] {
                            const QStringList twin = on.sign.arguments;
                            Sign second(twin);
                            QObject::connect(second.feed.get(), &TextFeed::failed,
                                             [&failure](const QString& why) { failure = why; });
                            EXPECT_TRUE(waitUntil([&] { return !failure.isEmpty(); }));
                        });
                        EXPECT_TRUE(failure.contains("another sign is online as 'v3'"));
                        EXPECT_EQ(on.watcher.latest(on.own("availability")), "online");
                    }}),
    caseName);

// Two brokers stand in for two nodes of a cluster: one password serves both, and what a
// cluster would keep for every node is published on the second by hand.
TEST_F(BrokerFeed, ASignMovesToTheNextNodeWhenItsNodeGoesAndTakesItsOwnOnlineForNoTwin)
{
    MqttBroker second(broker->password());
    second.start();
    MqttWatcher onSecond(second);
    const QString nodes = QStringLiteral("mqtt://%1@127.0.0.1:%2,127.0.0.1:%3/%4")
                              .arg(QLatin1String(MqttBroker::User))
                              .arg(broker->port())
                              .arg(second.port())
                              .arg(QString::fromUtf8(topic));
    watcher->subscribe(own("node", "availability"));
    Sign sign({"--mqtt", nodes, "--sign-id", "node", "--mqtt-password-file",
               broker->path("password")});
    ASSERT_TRUE(waitUntil([&] { return watcher->latest(own("node", "availability")) == "online"; }));
    onSecond.subscribe(topic + "/#");
    onSecond.publish(own("node", "availability"), "online", true);
    onSecond.publish(topic, "Said on the second", true);

    const QByteArray said = standardErrorOf([&] {
        watcher.reset();
        broker->stop();
        EXPECT_TRUE(waitUntil([&] { return sign.text() == "Said on the second"; }));
        EXPECT_TRUE(waitUntil([&] { return onSecond.latest(own("node", "state")) == "paused"; }));
    });
    const QByteArray first = "127.0.0.1:" + QByteArray::number(broker->port());
    const QByteArray next = "127.0.0.1:" + QByteArray::number(second.port());
    EXPECT_EQ(said, "glimm: lost the MQTT broker at " + first +
                        ": the connection was lost; retrying\n"
                        "glimm: connected to the MQTT broker at " + next + " instead of " +
                        first + "\n")
        << said.toStdString();
    EXPECT_EQ(onSecond.latest(own("node", "availability")), "online");
    broker->start();
    watcher = std::make_unique<MqttWatcher>(*broker);
}

// A host that has gone silent, as one powered off does: its port takes no handshake,
// answering neither yes nor no. A listener that never accepts, its queue filled, drops
// every new one.
class SilentHost {
public:
    SilentHost()
    {
        ::listen(socket_, 0);
        sockaddr_in address{};
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        for (int& filler : fillers_) {
            filler = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
            ::connect(filler, reinterpret_cast<sockaddr*>(&address), sizeof address);
        }
    }
    ~SilentHost()
    {
        for (const int filler : fillers_) {
            ::close(filler);
        }
        ::close(socket_);
    }
    SilentHost(const SilentHost&) = delete;
    SilentHost& operator=(const SilentHost&) = delete;

    int port() const { return port_; }

private:
    int socket_ = [] {
        const int made = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(made, reinterpret_cast<sockaddr*>(&address), sizeof address);
        return made;
    }();
    int port_ = 0;
    int fillers_[3] = {-1, -1, -1};
};

// A first node that cannot be reached is passed for the second at once: the back-off,
// ten minutes here, is for a cluster of which no node answers. One that refuses is left at
// once; a silent one, which answers neither yes nor no, after a bound of seconds, where a
// connection of the system's own would wait minutes.
TEST_F(BrokerFeed, AFirstNodeThatCannotBeReachedIsPassedForTheNext)
{
    const SilentHost silent;
    const std::pair<int, const char*> firstNodes[] = {
        {unusedLoopbackPort(broker->port()), "Connection refused"},
        {silent.port(), "Connection timed out"},
    };
    for (const auto& [first, why] : firstNodes) {
        SCOPED_TRACE(why);
        const QString nodes = QStringLiteral("mqtt://%1@127.0.0.1:%2,127.0.0.1:%3/%4")
                                  .arg(QLatin1String(MqttBroker::User))
                                  .arg(first)
                                  .arg(broker->port())
                                  .arg(QString::fromUtf8(topic));
        std::unique_ptr<Sign> sign;
        const QByteArray said = standardErrorUntil(
            [](const QByteArray& so) { return so.contains("connected to"); },
            [&] {
                if (!sign) {
                    sign = std::make_unique<Sign>(
                        QStringList{"--mqtt", nodes, "--sign-id", "plain",
                                    "--mqtt-password-file", broker->path("password")},
                        std::chrono::minutes(10));
                }
                runEventsFor(10);
            });
        // After Qt's offscreen platform's word on the window.
        const QByteArray firstName = "127.0.0.1:" + QByteArray::number(first);
        EXPECT_TRUE(said.endsWith("glimm: cannot reach the MQTT broker at " + firstName + ": " +
                                  why +
                                  "; retrying\n"
                                  "glimm: connected to the MQTT broker at 127.0.0.1:" +
                                  QByteArray::number(broker->port()) + " instead of " +
                                  firstName + "\n"))
            << said.toStdString();
    }
}

TEST_F(BrokerFeed, EachNodeThatCannotBeReachedIsSaidOnceAnOutage)
{
    // Two nodes, both refusing, each for a reason of its own: the operator is told of each,
    // once, however often the sign goes round them.
    const int first = unusedLoopbackPort(broker->port());
    const int second = unusedLoopbackPort(first);
    const QString nodes = QStringLiteral("mqtt://127.0.0.1:%1,127.0.0.1:%2/%3")
                              .arg(first)
                              .arg(second)
                              .arg(QString::fromUtf8(topic));
    std::unique_ptr<Sign> sign;
    QDeadlineTimer rounds(1500);
    const QByteArray said = standardErrorUntil(
        [&](const QByteArray&) { return rounds.hasExpired(); },
        [&] {
            if (!sign) {
                sign = std::make_unique<Sign>(QStringList{"--mqtt", nodes, "--sign-id", "plain"});
            }
            runEventsFor(10);
        });
    for (const int port : {first, second}) {
        const QByteArray line =
            "glimm: cannot reach the MQTT broker at 127.0.0.1:" + QByteArray::number(port) +
            ": Connection refused; retrying\n";
        EXPECT_EQ(said.count(line), 1) << said.toStdString();
    }
}

// A node that goes silent under the sign, as a host cut off from the network does, closes
// nothing: the sign finds it by its keep-alive, in seconds, and moves to the next node.
TEST_F(BrokerFeed, ANodeThatFallsSilentIsLeftForTheNextInSeconds)
{
    ScriptedBroker scripted("no such topic");
    const QString nodes = QStringLiteral("mqtt://%1@127.0.0.1:%2,127.0.0.1:%3/%4")
                              .arg(QLatin1String(MqttBroker::User))
                              .arg(scripted.port())
                              .arg(broker->port())
                              .arg(QString::fromUtf8(topic));
    Sign sign({"--mqtt", nodes, "--sign-id", "plain", "--mqtt-password-file",
               broker->path("password")});
    const QByteArray availability = topic + "/plain/availability";
    ASSERT_TRUE(waitUntil([&] { return scripted.published(availability).size() == 1; }));
    watcher->subscribe(availability);
    watcher->publish(topic, "On the second", true);
    const QByteArray said = standardErrorOf([&] {
        scripted.silent = true;
        EXPECT_TRUE(waitUntil([&] { return sign.text() == "On the second"; }));
    });
    EXPECT_TRUE(said.contains("glimm: lost the MQTT broker at 127.0.0.1:" +
                              QByteArray::number(scripted.port()) +
                              ": the broker stopped answering; retrying\n"))
        << said.toStdString();
    EXPECT_EQ(watcher->latest(availability), "online");
}

// A broker may refuse a subscription for a while: a cluster that has just lost a node
// does, for seconds. The sign goes online with what it has, asks again, and once the
// subscription holds, publishes what it keeps retained again.
TEST(ScriptedBrokerFeed, ASubscriptionTheBrokerRefusedIsAskedForAgainUntilItHolds)
{
    ScriptedBroker broker("/switch");
    QByteArray said;
    {
        Sign sign({"--mqtt", QStringLiteral("mqtt://127.0.0.1:%1/hall").arg(broker.port()),
                   "--sign-id", "desk"});
        said = standardErrorUntil(
            [](const QByteArray& so) { return so.contains("refused the sign's subscription"); },
            [] { runEventsFor(10); });
        EXPECT_TRUE(waitUntil([&] { return broker.published("hall/desk/availability").size() == 1; }))
            << "online with the subscriptions it has";
        EXPECT_TRUE(waitUntil([&] { return broker.subscriptionsTo("hall/switch") >= 3; }))
            << "asked again, and again";
        EXPECT_EQ(broker.published("hall/desk/availability").size(), 1);
        broker.refusing = false;
        EXPECT_TRUE(waitUntil([&] { return broker.published("hall/desk/availability").size() == 2; }))
            << "published again once the subscription holds";
        EXPECT_TRUE(waitUntil([&] { return broker.published("hall/desk/state").size() == 2; }));
        const int asked = broker.subscriptionsTo("hall/switch");
        QDeadlineTimer calm(300);
        while (!calm.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        EXPECT_EQ(broker.subscriptionsTo("hall/switch"), asked) << "not asked for once it holds";
        EXPECT_EQ(broker.subscriptionsTo("hall"), 1) << "what held is not asked for again";
    }
    EXPECT_TRUE(said.endsWith("glimm: the MQTT broker at 127.0.0.1:" +
                              QByteArray::number(broker.port()) +
                              " refused the sign's subscription to hall/switch, hall/desk/switch: "
                              "Not authorized; asking again\n"))
        << said.toStdString();
}

TEST_F(BrokerFeed, TheDirectionTopicTurnsTheBoardAndItsStateFollows)
{
    Sign sign(plain());
    waitUntilConnected();
    watcher->subscribe(own("plain", "direction/state"));
    const QByteArray said = standardErrorOf([&] {
        watcher->publish(own("plain", "direction"), "sideways");
        watcher->publish(own("plain", "direction"), "rtl");
        EXPECT_TRUE(waitUntil([&] {
            return sign.form.Glimmage1->Direction() == TGlimmage::TDirection::RightToLeft;
        }));
    });
    EXPECT_TRUE(watcher->waitFor(own("plain", "direction/state"), "rtl"));
    EXPECT_EQ(said, "glimm: MQTT topic " + own("plain", "direction") +
                        ": 'sideways' is not auto, ltr or rtl; ignored\n");
}

TEST_F(BrokerFeed, EventsSayEachCopyShownAndEachMessageRefused)
{
    Sign sign(plain() + QStringList{"--interval", "10"});
    waitUntilConnected();
    const QByteArray events = own("plain", "event");
    watcher->subscribe(events);
    standardErrorOf([&] {
        watcher->publish(own("plain", "switch"), "go faster");
        ASSERT_TRUE(waitUntil([&] { return watcher->latest(events).contains("refused"); }));
    });
    const QJsonObject refused = QJsonDocument::fromJson(watcher->latest(events)).object();
    EXPECT_EQ(refused["event"].toString(), "refused");
    EXPECT_TRUE(refused["reason"].toString().contains("'go faster' is neither start nor pause"));

    // A script can wait for the text to have been read before it sends the next.
    watcher->publish(topic, "Hi");
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Hi"; }));
    watcher->publish(topic + "/switch", "start");
    ASSERT_TRUE(waitUntil([&] { return watcher->latest(events).contains(R"("copies":2)"); }));
    EXPECT_TRUE(watcher->waitFor(events, R"({"copies":1,"event":"shown","text":"Hi"})"));
    EXPECT_TRUE(watcher->waitFor(events, R"({"copies":2,"event":"shown","text":"Hi"})"));
}

TEST_F(BrokerFeed, NotificationsComeOnTheRoomsTopicAndTheSignsAndSayEachTurn)
{
    Sign sign(plain() + QStringList{"--interval", "10"});
    waitUntilConnected();
    const QByteArray events = own("plain", "event");
    watcher->subscribe(events);
    watcher->publish(topic + "/switch", "start");
    watcher->publish(topic, "Standing");
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Standing"; }));

    // One for every sign, shown once and gone; then the standing text from its start.
    watcher->publish(topic + "/notify", "Doorbell");
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Doorbell"; }));
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Standing"; }));
    EXPECT_TRUE(watcher->waitFor(
        events, R"({"event":"notification","state":"showing","text":"Doorbell"})"));
    EXPECT_TRUE(
        watcher->waitFor(events, R"({"event":"notification","state":"done","text":"Doorbell"})"));

    // One for this sign alone, held until it is dismissed by its id.
    watcher->publish(own("plain", "notify"),
                     R"({"text":"Fire drill","hold":true,"id":"drill","color":"red"})");
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Fire drill"; }));
    EXPECT_EQ(sign.form.Glimmage1->CellColor(), QColor(Qt::red));
    watcher->publish(topic + "/dismiss", "other");
    watcher->publish(own("plain", "dismiss"), "drill");
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Standing"; }));
    EXPECT_TRUE(watcher->waitFor(
        events,
        R"({"event":"notification","id":"drill","state":"dismissed","text":"Fire drill"})"));
    watcher->subscribe(own("plain", "text/state"));
    EXPECT_EQ(watcher->all(own("plain", "text/state")), QByteArrayList{"Standing"})
        << "the text the sign stands for is the one it comes back to";
}

TEST_F(BrokerFeed, ABadNotificationIsRefusedAndAnUnknownKeyIsSaidOnce)
{
    Sign sign(plain());
    waitUntilConnected();
    const QByteArray events = own("plain", "event");
    watcher->subscribe(events);
    watcher->publish(topic, "Standing");
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Standing"; }));
    const QByteArray said = standardErrorOf([&] {
        watcher->publish(topic + "/notify", R"({"text":"Half)");
        watcher->publish(own("plain", "notify"), R"({"text":"Tea","repeat":0})");
        watcher->publish(own("plain", "notify"), R"({"text":"Tea","hold":true,"sound":1})");
        ASSERT_TRUE(waitUntil([&] { return sign.text() == "Tea"; }));
        watcher->publish(own("plain", "notify"), R"({"text":"Cake","hold":true,"sound":2})");
        watcher->publish(topic + "/dismiss", "");
        ASSERT_TRUE(waitUntil([&] { return sign.text() == "Cake"; }));
    });
    const QList<QByteArray> lines = said.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << said.toStdString();
    EXPECT_TRUE(lines[0].startsWith("glimm: MQTT topic " + topic + "/notify: not JSON"));
    EXPECT_EQ(lines[1], "glimm: MQTT topic " + own("plain", "notify") +
                            ": 'repeat' must be a whole number from 1 to 1000; no notification "
                            "shown");
    EXPECT_EQ(lines[2],
              "glimm: MQTT topic " + own("plain", "notify") + ": unknown key 'sound' ignored");
    const QByteArrayList heard = watcher->all(events);
    for (const QByteArray& line : lines) {
        EXPECT_EQ(heard.count(QJsonDocument(QJsonObject{{"event", "refused"},
                                                        {"reason", QString::fromUtf8(line.mid(7))}})
                                  .toJson(QJsonDocument::Compact)),
                  1)
            << line.toStdString();
    }
}

TEST_F(BrokerFeed, OneMoreThanSixtyFourWaitingDropsTheOldestOfTheLowestAndSaysSo)
{
    Sign sign(plain());
    waitUntilConnected();
    const QByteArray events = own("plain", "event");
    watcher->subscribe(events);
    const QByteArray said = standardErrorOf([&] {
        watcher->publish(topic + "/notify", R"({"text":"Held","hold":true,"priority":9})");
        ASSERT_TRUE(waitUntil([&] { return sign.text() == "Held"; }));
        for (int i = 0; i <= 64; ++i) {
            watcher->queue(topic + "/notify", "Waiting " + QByteArray::number(i));
        }
        ASSERT_TRUE(
            waitUntil([&] { return watcher->latest(events).contains(R"("state":"dropped")"); }));
    });
    EXPECT_EQ(said, "glimm: MQTT topic " + topic +
                        "/notify: 64 notifications were waiting; dropped the oldest of the "
                        "lowest priority, 'Waiting 0'\n");
    EXPECT_EQ(watcher->latest(events),
              R"({"event":"notification","state":"dropped","text":"Waiting 0"})");
}

// What a sign says of itself to Home Assistant, as its documentation names the fields,
// and a command to each control that the control's state then follows.
struct Control {
    const char* component;
    const char* object;
    // The fields that say how the control is driven, beyond the topics.
    std::vector<std::pair<const char*, QJsonValue>> fields;
    QByteArray command;
    QByteArray state;
};

// The node the sign `id` is known by under `prefix`, from the configuration of its text
// seen by `watcher`: glimm_ID_ and eight hex digits of its room's; empty while none is seen.
QByteArray discoveryNode(MqttWatcher& watcher, const QByteArray& prefix, const char* id)
{
    const QRegularExpression config(
        '^' + QRegularExpression::escape(QString::fromUtf8(prefix)) +
        QStringLiteral("/text/(glimm_%1_[0-9a-f]{8})/text/config$").arg(QLatin1String(id)));
    QByteArray node;
    for (const QByteArray& topic : watcher.topics()) {
        const auto match = config.match(QString::fromUtf8(topic));
        if (match.hasMatch() && !watcher.latest(topic).isEmpty()) {
            node = match.captured(1).toUtf8();
        }
    }
    return node;
}

TEST_F(BrokerFeed, DiscoveryDescribesEachControlAndEachRoundTrips)
{
    watcher->subscribe("home/#");
    Sign sign(plain("password", "hall") + QStringList{"--discovery", "--discovery-prefix", "home"});
    waitUntilConnected("hall");
    QByteArray node;
    ASSERT_TRUE(
        waitUntil([&] { return !(node = discoveryNode(*watcher, "home", "hall")).isEmpty(); }));

    const std::vector<Control> controls = {
        {"text",
         "text",
         {{"max", 255}, {"value_template", "{{ value[:255] }}"}},
         "Closing at six",
         "Closing at six"},
        {"switch",
         "running",
         {{"payload_on", "start"},
          {"payload_off", "pause"},
          {"state_on", "running"},
          {"state_off", "paused"}},
         "start",
         "running"},
        {"select", "direction", {{"options", QJsonArray{"auto", "ltr", "rtl"}}}, "rtl", "rtl"},
    };
    for (const Control& control : controls) {
        SCOPED_TRACE(control.object);
        const QByteArray configTopic =
            "home/" + QByteArray(control.component) + '/' + node + '/' + control.object + "/config";
        ASSERT_TRUE(waitUntil([&] { return !watcher->latest(configTopic).isEmpty(); }));
        QJsonParseError error{};
        const QJsonObject config =
            QJsonDocument::fromJson(watcher->latest(configTopic), &error).object();
        ASSERT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_EQ(config["unique_id"].toString(), node + '_' + control.object);
        EXPECT_FALSE(config["name"].toString().isEmpty());
        EXPECT_EQ(config["availability"][0]["topic"].toString(), own("hall", "availability"));
        EXPECT_EQ(config["payload_available"].toString(), "online");
        EXPECT_EQ(config["payload_not_available"].toString(), "offline");
        const QJsonObject device = config["device"].toObject();
        EXPECT_EQ(device["identifiers"].toArray(), QJsonArray{QString::fromUtf8(node)});
        EXPECT_EQ(device["sw_version"].toString(), GLIMM_VERSION);
        EXPECT_FALSE(device["name"].toString().isEmpty());
        EXPECT_FALSE(device["model"].toString().isEmpty());
        for (const auto& [field, value] : control.fields) {
            EXPECT_EQ(config[field], value) << field;
        }

        // The topics it names move the sign, and the state follows.
        const QByteArray command = config["command_topic"].toString().toUtf8();
        const QByteArray state = config["state_topic"].toString().toUtf8();
        watcher->subscribe(state);
        watcher->publish(command, control.command);
        EXPECT_TRUE(waitUntil([&] { return watcher->latest(state) == control.state; }))
            << command.toStdString() << " -> " << state.toStdString();
    }
    EXPECT_EQ(sign.text(), "Closing at six");
    EXPECT_TRUE(sign.form.Glimmage1->Enabled());
    EXPECT_EQ(sign.form.Glimmage1->Direction(), TGlimmage::TDirection::RightToLeft);

    // A notify control has no state: what it sends takes the board.
    const QByteArray notifyTopic = "home/notify/" + node + "/notify/config";
    ASSERT_TRUE(waitUntil([&] { return !watcher->latest(notifyTopic).isEmpty(); }));
    const QJsonObject notify = QJsonDocument::fromJson(watcher->latest(notifyTopic)).object();
    EXPECT_EQ(notify["unique_id"].toString(), node + "_notify");
    EXPECT_EQ(notify["availability"][0]["topic"].toString(), own("hall", "availability"));
    EXPECT_EQ(notify["device"]["identifiers"].toArray(), QJsonArray{QString::fromUtf8(node)});
    watcher->publish(notify["command_topic"].toString().toUtf8(), "Doors close");
    EXPECT_TRUE(waitUntil([&] { return sign.text() == "Doors close"; }));
}

TEST_F(BrokerFeed, WithoutDiscoveryNothingIsPublishedUnderThePrefix)
{
    watcher->subscribe("homeassistant/#");
    Sign sign(plain());
    waitUntilConnected();
    watcher->publish(topic, "Anything");
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Anything"; }));
    for (const QByteArray& seen : watcher->topics()) {
        EXPECT_FALSE(seen.startsWith("homeassistant/")) << seen.toStdString();
    }
}

TEST_F(BrokerFeed, SignsOfOneNameInTwoRoomsAreTwoDevicesAndForgetTakesOnlyItsOwn)
{
    watcher->subscribe("homeassistant/#");
    // A sign "door" in the hall and one in the lobby: the same id, each in its own room.
    const auto door = [&](const char* room) {
        return QStringList{"--mqtt",
                           QStringLiteral("mqtt://%1@127.0.0.1:%2/%3/%4")
                               .arg(QLatin1String(MqttBroker::User))
                               .arg(broker->port())
                               .arg(QString::fromUtf8(topic), QLatin1String(room)),
                           "--sign-id",
                           "door",
                           "--mqtt-password-file",
                           broker->path("password"),
                           "--discovery"};
    };
    const auto configs = [&] {
        QByteArrayList held;
        for (const QByteArray& seen : watcher->topics()) {
            if (seen.contains("/glimm_door_") && seen.endsWith("/config") &&
                !watcher->latest(seen).isEmpty()) {
                held.append(seen);
            }
        }
        return held;
    };
    QByteArrayList hall;
    {
        Sign inHall(door("hall"));
        ASSERT_TRUE(waitUntil([&] { return configs().size() == 4; }));
        hall = configs();
        Sign inLobby(door("lobby"));
        ASSERT_TRUE(waitUntil([&] { return configs().size() == 8; }))
            << configs().join(' ').toStdString();
    }
    QSet<QString> uniqueIds;
    for (const QByteArray& config : configs()) {
        uniqueIds.insert(
            QJsonDocument::fromJson(watcher->latest(config)).object()["unique_id"].toString());
    }
    EXPECT_EQ(uniqueIds.size(), 8) << "no entity of one room stands for the other's";

    QProcess forget;
    forget.start(QStringLiteral(GLIMM_BINARY), door("hall") + QStringList{"--forget"});
    ASSERT_TRUE(forget.waitForFinished(40'000));
    EXPECT_EQ(forget.exitCode(), 0) << forget.readAllStandardError().toStdString();
    MqttWatcher newcomer(*broker);
    newcomer.subscribe("homeassistant/#");
    for (const QByteArray& config : configs()) {
        EXPECT_EQ(newcomer.latest(config).isEmpty(), hall.contains(config)) << config.toStdString();
    }
}

// The process's resident memory, in bytes.
qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
        }
    }
    return 0;
}

struct RoguePacket : NamedCase {
    QByteArray bytes;
    // How many times the sign's client must come back for more: it lives through each.
    int visits;
};

class RogueBrokerFeed : public EmptyRun, public ::testing::WithParamInterface<RoguePacket> {};

TEST_P(RogueBrokerFeed, NoPacketEndsFreezesOrBloatsTheSign)
{
    RogueBroker rogue(GetParam().bytes);
    QByteArray said;
    {
        Sign sign({"--mqtt", QStringLiteral("mqtt://127.0.0.1:%1/signs/hall").arg(rogue.port())});
        // The window's own memory counts from here: what follows is the broker's doing.
        QCoreApplication::processEvents();
        const qint64 before = residentBytes();
        qint64 grown = 0;
        said = standardErrorOf([&] {
            EXPECT_TRUE(waitUntil([&] { return rogue.served() >= GetParam().visits; }))
                << rogue.served() << " visits";
            grown = residentBytes() - before;
            // The window still answers, and the sign keeps its text.
            sign.form.Button1->click();
            EXPECT_TRUE(sign.form.Glimmage1->Enabled());
            EXPECT_EQ(sign.text(), "Mem\r\n");
        });
        EXPECT_LT(grown, qint64{32} * 1024 * 1024) << "the sign holds what a broker declares";
    }
    // An outage said once, and each client that died once; whatever came meanwhile is no
    // flood of lines.
    const QList<QByteArray> lines = said.trimmed().split('\n');
    EXPECT_LE(lines.size(), GetParam().visits + 2) << said.toStdString();
    for (const QByteArray& line : lines) {
        EXPECT_TRUE(line.isEmpty() || line.startsWith("glimm: ")) << said.toStdString();
    }
}

QByteArray withProperties(const char* properties, int size)
{
    return RogueBroker::publish("signs/hall", QByteArray(properties, size), "hi");
}

INSTANTIATE_TEST_SUITE_P(BrokerFeed, RogueBrokerFeed,
                         ::testing::Values(
                             // Property sections cut short or unknown: each once ended the sign
                             // with an assertion inside libmosquitto.
                             RoguePacket{{"PropertiesOf127Bytes"}, withProperties("\x7f", 1), 3},
                             RoguePacket{{"PropertiesOf10Bytes"}, withProperties("\x0a", 1), 3},
                             RoguePacket{{"PropertiesOf5Bytes"}, withProperties("\x05", 1), 3},
                             RoguePacket{{"PropertiesOf11Bytes"}, withProperties("\x0b", 1), 3},
                             RoguePacket{{"UnknownProperty"}, withProperties("\x0b\x80", 2), 3},
                             RoguePacket{{"ExpiryCutShort"}, withProperties("\x03\x02\xff", 3), 3},
                             // The packet's length ends inside its properties.
                             RoguePacket{{"PacketEndsInItsProperties"},
                                         QByteArray("\x30\x0f\x00\x0asigns/hall\x05\xffhi", 17),
                                         3},
                             RoguePacket{{"NotAPacket"}, QByteArray(64, '\xff'), 3},
                             // A PUBLISH that declares 256 MiB: the client may not take it, and the
                             // sign never holds it.
                             RoguePacket{{"DeclaresAQuarterGigabyte"},
                                         QByteArray(1, '\x30') +
                                             RogueBroker::remainingLength(268'435'455) +
                                             QByteArray(1024 * 1024, 'x'),
                                         1}),
                         caseName);

// The sign's end of its client process, with stand-ins for the client: what it sends gets
// there whole or is replaced by something newer, and a child is reaped however it ends.
class ClientProcess : public ::testing::Test {
protected:
    MqttClientProcess process{[](MqttClientProcess::Records&&) {},
                              [this](const QString& why, bool clean) {
                                  ended = why;
                                  endedClean = clean;
                              }};
    std::optional<QString> ended;
    bool endedClean = false;
};

TEST_F(ClientProcess, AChildThatEndsIsReapedAndSaidWithoutWaitingForIt)
{
    ASSERT_FALSE(process.start("/usr/bin/false", {}));
    EXPECT_TRUE(waitUntil([&] { return ended.has_value(); }));
    EXPECT_EQ(ended, "ended with status 1");
    EXPECT_FALSE(endedClean);
    EXPECT_FALSE(process.running());
}

TEST_F(ClientProcess, EveryByteOfALargeRecordReachesAChildThatReads)
{
    // cat takes everything to /dev/null and ends when the socket closes.
    ASSERT_FALSE(process.start("/usr/bin/cat", {}));
    const std::string megabyte(mqtt_wire::MaxTextBytes - 1, 'x');
    EXPECT_TRUE(process.send(mqtt_wire::Kind::TextState, megabyte));
    EXPECT_TRUE(waitUntil([&] { return process.queuedBytes() == 0; }));
    EXPECT_EQ(process.stop(MqttClientProcess::StopWaitMilliseconds), "ended with status 0");
    EXPECT_FALSE(ended) << "a child stopped on purpose is not reported as ended";
}

TEST_F(ClientProcess, AChildThatDoesNotReadHoldsTheNewestStatesAndABoundedQueue)
{
    // yes writes to /dev/null for ever and never reads: the socket fills and stays full.
    ASSERT_FALSE(process.start("/usr/bin/yes", {}));
    const std::string large(mqtt_wire::MaxTextBytes - 1, 'x');
    EXPECT_TRUE(process.send(mqtt_wire::Kind::TextState, large));
    QCoreApplication::processEvents();
    const std::size_t waiting = process.queuedBytes();
    ASSERT_GT(waiting, 0U);
    // Newer states replace those still waiting: the queue holds one of each kind.
    for (int i = 0; i < 100; ++i) {
        EXPECT_TRUE(process.send(mqtt_wire::Kind::Running, i % 2 == 0 ? "1" : "0"));
        EXPECT_TRUE(process.send(mqtt_wire::Kind::DirectionState, "rtl"));
    }
    EXPECT_EQ(process.queuedBytes(),
              waiting + (mqtt_wire::HeaderBytes + 1) + (mqtt_wire::HeaderBytes + 3));
    // Events wait in turn, up to the queue's bound; past it they are dropped, and said so.
    const std::string event(mqtt_wire::MaxEventBytes, 'e');
    int taken = 0;
    while (process.send(mqtt_wire::Kind::Event, event) && taken < 1000) {
        ++taken;
    }
    EXPECT_EQ(taken, static_cast<int>(MqttClientProcess::MaxQueuedBytes /
                                      (event.size() + mqtt_wire::HeaderBytes)));
    // A child that does not end when the sign goes is ended by force.
    EXPECT_EQ(process.stop(100), "killed by signal 9, Killed");
}

// The events a flood of refusals brings, told apart: refusals one by one, and the counts of
// those held back.
struct EventsHeard {
    qint64 refused = 0;
    qint64 suppressed = 0;
    qint64 counts = 0;
};

EventsHeard eventsIn(const QByteArrayList& payloads)
{
    EventsHeard heard;
    for (const QByteArray& payload : payloads) {
        const QJsonObject event = QJsonDocument::fromJson(payload).object();
        if (event["event"] == "refused") {
            ++heard.refused;
        } else if (event["event"] == "suppressed") {
            ++heard.suppressed;
            heard.counts += event["count"].toInteger();
        }
    }
    return heard;
}

TEST_F(BrokerFeed, ATextOfTheLargestSizeIsPublishedWholeAndWhatFollowsItArrivesInOrder)
{
    Sign sign(plain());
    waitUntilConnected();
    watcher->subscribe(own("plain", "text/state"));
    watcher->subscribe(own("plain", "event"));
    // Far more than the socket to the client takes at once.
    QByteArray largest;
    while (largest.size() < 1024 * 1024) {
        largest += "Platform 9 ";
    }
    largest.truncate(1024 * 1024 - 1);
    largest += '.';
    watcher->publish(topic, largest);
    ASSERT_TRUE(waitUntil([&] { return sign.text().size() == largest.size(); }));
    // The sign's event loop writes the text to the client as the socket takes it.
    const auto heard = [&](const char* leaf, const QByteArray& payload) {
        return waitUntil([&] { return watcher->latest(own("plain", leaf)) == payload; });
    };
    EXPECT_TRUE(heard("text/state", largest));
    watcher->publish(own("plain", "switch"), "start");
    EXPECT_TRUE(heard("state", "running"));
    watcher->publish(own("plain", "switch"), "pause");
    EXPECT_TRUE(heard("state", "paused"));
    watcher->publish(own("plain", "notify"), "Doorbell");
    EXPECT_TRUE(heard("event", R"({"event":"notification","state":"showing","text":"Doorbell"})"));
    EXPECT_EQ(watcher->all(own("plain", "text/state")).size(), 2)
        << "the standing text, then the largest: nothing cut, nothing sent twice";
}

TEST_F(BrokerFeed, TheStandingTextIsPublishedWithoutTheTextBoxsLastLineBreak)
{
    Sign sign(plain());
    waitUntilConnected();
    ASSERT_TRUE(sign.text().endsWith("\r\n"));
    watcher->subscribe(own("plain", "text/state"));
    EXPECT_TRUE(watcher->waitFor(own("plain", "text/state"), sign.text().trimmed().toUtf8()));
}

TEST_F(BrokerFeed, AFloodOfRefusalsIsAFewLinesAndEventsAndCountsOfTheRestNamingItsTopic)
{
    Sign sign(plain());
    waitUntilConnected();
    const QByteArray events = own("plain", "event");
    watcher->subscribe(events);
    constexpr int Flood = 200;
    const QByteArray said = standardErrorOf([&] {
        for (int i = 0; i < Flood; ++i) {
            watcher->queue(own("plain", "switch"), "bogus " + QByteArray::number(i));
        }
        // Every refusal is an event, or counted in one.
        EXPECT_TRUE(waitUntil([&] {
            const EventsHeard heard = eventsIn(watcher->all(events));
            return heard.refused + heard.counts == Flood;
        })) << watcher->all(events).size();
        // And in the lines, by the counts that end each second.
        EXPECT_TRUE(waitUntil([&] { return eventsIn(watcher->all(events)).suppressed > 0; }));
    });
    const EventsHeard heard = eventsIn(watcher->all(events));
    EXPECT_LT(heard.refused, Flood / 2) << "a flood is not published message by message";
    EXPECT_GE(heard.suppressed, 1);

    const QByteArray switchTopic = "MQTT topic " + own("plain", "switch");
    qint64 lines = 0;
    for (const QByteArray& line : said.trimmed().split('\n')) {
        ASSERT_TRUE(line.startsWith("glimm: " + switchTopic + ": ")) << line.toStdString();
        const QByteArray rest = line.mid(9 + switchTopic.size());
        if (rest.endsWith(" more refused in the last second")) {
            lines += rest.first(rest.indexOf(' ')).toLongLong();
        } else {
            EXPECT_TRUE(rest.endsWith("is neither start nor pause; ignored")) << line.toStdString();
            ++lines;
        }
    }
    EXPECT_LE(lines, Flood) << said.toStdString();
}

TEST_F(BrokerFeed, ARetainedNotificationIsStaleAndNeverShown)
{
    watcher->publish(topic + "/notify", "Doorbell", true);
    const QByteArray events = own("plain", "event");
    watcher->subscribe(events);
    Sign sign(plain());
    const QByteArray said = standardErrorOf([&] {
        waitUntilConnected();
        // Messages come in order: once a later notification shows, the retained one has
        // been dealt with.
        watcher->publish(topic + "/notify", "Now");
        EXPECT_TRUE(waitUntil([&] { return sign.text() == "Now"; }));
    });
    EXPECT_EQ(said, "glimm: MQTT topic " + topic +
                        "/notify: a retained notification is stale and not taken; publish "
                        "notifications without retain\n");
    for (const QByteArray& event : watcher->all(events)) {
        EXPECT_FALSE(event.contains("Doorbell")) << event.toStdString();
    }
    watcher->publish(topic + "/notify", {}, true);
}

TEST_F(BrokerFeed, APublicationTheBrokerRefusesIsSaidWithItsTopicAndReason)
{
    // "muted" may say its availability, and nothing else.
    const QStringList muted{"--mqtt",
                            QStringLiteral("mqtt://muted@127.0.0.1:%1/%2")
                                .arg(broker->port())
                                .arg(QString::fromUtf8(topic)),
                            "--mqtt-password-file",
                            broker->path("password"),
                            "--sign-id",
                            "muted"};
    watcher->subscribe(own("muted", "availability"));
    const QByteArray stateRefused =
        "glimm: the MQTT broker at 127.0.0.1:" + QByteArray::number(broker->port()) +
        " refused the sign's message on " + own("muted", "state") + ": Not authorized\n";
    Sign sign(muted);
    const QByteArray said =
        standardErrorUntil([&](const QByteArray& said) { return said.contains(stateRefused); },
                           [] { runEventsFor(10); });
    EXPECT_TRUE(said.contains(stateRefused)) << said.toStdString();
    EXPECT_EQ(said.count(own("muted", "state")), 1) << "once a topic";
    EXPECT_TRUE(watcher->waitFor(own("muted", "availability"), "online"));
}

TEST_F(BrokerFeed, ABrokerThatClosesAnMqtt5ConnectionUnansweredIsSpokenTo311)
{
    // As RabbitMQ's MQTT plugin does: no refusal to fall back on, the socket just closes.
    VersionClosingProxy rabbit(broker->port());
    QStringList arguments = plain();
    arguments[1].replace(QStringLiteral(":%1/").arg(broker->port()),
                         QStringLiteral(":%1/").arg(rabbit.port()));
    watcher->subscribe(own("plain", "availability"));
    QByteArray said;
    {
        Sign sign(arguments);
        said = standardErrorUntil(
            [&](const QByteArray& so) {
                return so.contains("3.1.1\n") &&
                       watcher->all(own("plain", "availability")).contains("online");
            },
            [] { runEventsFor(10); });
        EXPECT_TRUE(watcher->waitFor(own("plain", "availability"), "online"));
        watcher->publish(topic, "Through the rabbit hole");
        EXPECT_TRUE(waitUntil([&] { return sign.text() == "Through the rabbit hole"; }));
    }
    const QByteArray line =
        "glimm: the MQTT broker at 127.0.0.1:" + QByteArray::number(rabbit.port()) +
        " closed an MQTT 5 connection unanswered: the sign speaks MQTT 3.1.1\n";
    EXPECT_EQ(said, line) << "no outage: the connection came at once";
    EXPECT_EQ(rabbit.closed(), 1) << "what it learnt, it keeps";
    EXPECT_GE(rabbit.passed(), 1);
}

TEST_F(BrokerFeed, ClearingARetainedNotificationOrDismissalAsksNothingOfTheSign)
{
    // mosquitto_pub -r -n: an empty retained message, the usual way to clear one that stood.
    Sign sign(plain() + QStringList{"--interval", "10"});
    waitUntilConnected();
    watcher->publish(topic + "/notify", R"({"text":"Held","hold":true})");
    ASSERT_TRUE(waitUntil([&] { return sign.text() == "Held"; }));
    const QByteArray said = standardErrorOf([&] {
        watcher->publish(topic + "/dismiss", "", true);
        watcher->publish(topic + "/notify", "", true);
        watcher->publish(own("plain", "dismiss"), "", true);
        runEventsFor(300);
    });
    EXPECT_EQ(said, "");
    EXPECT_EQ(sign.text(), "Held") << "the notification held is not dismissed";
    watcher->publish(topic + "/dismiss", "");
    EXPECT_TRUE(waitUntil([&] { return sign.text() != "Held"; })) << "a plain one still dismisses";
}

// The MQTT client processes this process started, by their ids.
std::vector<pid_t> clientProcesses()
{
    std::vector<pid_t> clients;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(proc.filePath(entry + QStringLiteral("/stat")));
        if (!number || !stat.open(QIODevice::ReadOnly)) {
            continue;
        }
        // "PID (NAME) STATE PPID ...", the name cut to 15 bytes.
        const QByteArray line = stat.readAll();
        const qsizetype close = line.lastIndexOf(')');
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (line.contains("(glimm-mqtt-clie)") && rest.size() > 1 &&
            rest[1].toInt() == ::getpid()) {
            clients.push_back(pid);
        }
    }
    return clients;
}

TEST_F(BrokerFeed, AClientThatStopsAnsweringIsSaidAsSuchAndStartedAgain)
{
    // Frozen, the client holds no connection and says nothing: the sign must find out
    // itself, end it and start another, which brings the sign back online.
    Sign sign(plain(), std::chrono::milliseconds(50), std::chrono::milliseconds(3000));
    waitUntilConnected();
    watcher->subscribe(own("plain", "availability"));
    ASSERT_TRUE(watcher->waitFor(own("plain", "availability"), "online"));
    const std::vector<pid_t> clients = clientProcesses();
    ASSERT_EQ(clients.size(), 1U);
    const QByteArray stopped = "glimm: the MQTT client stopped (it did not answer for 3 s and "
                               "was ended); starting it again in ";
    const QByteArray said =
        standardErrorUntil([&](const QByteArray& said) { return said.contains(stopped); },
                           [&, frozen = false]() mutable {
                               if (!std::exchange(frozen, true)) {
                                   ::kill(clients.front(), SIGSTOP);
                               }
                               runEventsFor(100);
                           });
    EXPECT_TRUE(said.contains(stopped)) << said.toStdString();
    EXPECT_FALSE(said.contains("lost the MQTT broker")) << said.toStdString();
    EXPECT_TRUE(waitUntil([&] {
        const std::vector<pid_t> now = clientProcesses();
        return now.size() == 1 && now.front() != clients.front();
    }));
    // Retained, so that the new client finds it whenever it subscribes.
    watcher->publish(topic, "Back again", true);
    EXPECT_TRUE(waitUntil([&] { return sign.text() == "Back again"; }));
}

struct TooLongCase : NamedCase {
    // The room's topic, the sign's id, the discovery prefix and the user, at their lengths.
    qsizetype topic;
    const char* id;
    qsizetype prefix;
    qsizetype user;
    // What the refusal names; empty when the settings fit.
    const char* names;
};

class SettingsTooLong : public ::testing::TestWithParam<TooLongCase> {};

TEST_P(SettingsTooLong, AreRefusedBeforeAnyClientStarts)
{
    const TooLongCase& which = GetParam();
    MqttSettings settings;
    settings.nodes = {{"127.0.0.1", MqttPort}};
    settings.topic = QByteArray(which.topic, 't');
    settings.signId = which.id;
    settings.discoveryPrefix = QByteArray(which.prefix, 'h');
    settings.user = QByteArray(which.user, 'u');
    settings.password = QByteArray(MaxPasswordBytes, 'p');
    settings.caFile = QByteArray(4096, 'c');
    const auto why = SettingsRefusal(settings);
    if (*which.names == '\0') {
        EXPECT_FALSE(why) << why->toStdString();
        // What passes, the client takes whole.
        EXPECT_LE(SettingsRecord(settings).size(),
                  mqtt_wire::HeaderBytes + mqtt_wire::MaxSettingsBytes);
        return;
    }
    ASSERT_TRUE(why);
    EXPECT_TRUE(why->startsWith(QLatin1String(which.names))) << why->toStdString();
    EXPECT_TRUE(why->contains(QLatin1String("65535"))) << why->toStdString();
}

// The sign's longest own topic adds "/ID/direction/state" to the room's.
constexpr qsizetype Tail = 21; // "/door/direction/state"

INSTANTIATE_TEST_SUITE_P(
    BrokerFeed, SettingsTooLong,
    ::testing::Values(
        TooLongCase{
            {"EveryOneAtItsLargest"}, MaxMqttStringBytes - Tail, "door", 65'400, 65'535, ""},
        TooLongCase{{"ATopicWhoseOwnTopicsPassTheLimit"},
                    MaxMqttStringBytes - Tail + 1,
                    "door",
                    0,
                    0,
                    "the topic is too long"},
        TooLongCase{{"ATopicOfSixtyFiveThousandFiveHundredAndTwenty"},
                    65'520,
                    "door",
                    0,
                    0,
                    "the topic is too long"},
        TooLongCase{{"ALongIdPushesTheTopicOver"},
                    65'460,
                    "a-sign-id-of-sixty-four-characters-which-is-as-long-as-an-id-is",
                    0,
                    0,
                    "the topic is too long"},
        TooLongCase{{"ADiscoveryPrefixPastTheLimit"},
                    10,
                    "door",
                    65'500,
                    0,
                    "--discovery-prefix is too long"},
        TooLongCase{{"AUserPastTheLimit"}, 10, "door", 0, 65'536, "the user name takes"}),
    caseName);

TEST_F(BrokerFeed, TheProgramRefusesATopicTooLongInOneLine)
{
    QProcess sign;
    sign.start(QStringLiteral(GLIMM_BINARY),
               {"--mqtt",
                QStringLiteral("mqtt://127.0.0.1:%1/").arg(broker->port()) +
                    QString(65'520, QLatin1Char('t')),
                "--sign-id", "door"});
    ASSERT_TRUE(sign.waitForFinished(20'000));
    EXPECT_EQ(sign.exitCode(), UsageError);
    const QByteArray said = sign.readAllStandardError();
    EXPECT_TRUE(said.startsWith("glimm: the topic is too long")) << said.toStdString();
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
}

TEST_F(BrokerFeed, ASignOnTheLongestTopicMQTTAllowsGoesOnline)
{
    // The room's topic as long as it may be: its own topics are exactly 65,535 bytes.
    topic += '/' + QByteArray(MaxMqttStringBytes - topic.size() - 1 - 22, 'x');
    Sign sign(plain());
    ASSERT_EQ(own("plain", "direction/state").size(), MaxMqttStringBytes);
    watcher->subscribe(own("plain", "availability"));
    EXPECT_TRUE(watcher->waitFor(own("plain", "availability"), "online"));
    watcher->publish(topic, "Long way round");
    EXPECT_TRUE(waitUntil([&] { return sign.text() == "Long way round"; }));
}

TEST_F(BrokerFeed, ForgetClearsEveryRetainedTopicTheSignLeftAndSaysWhich)
{
    watcher->subscribe("homeassistant/#");
    {
        Sign sign(plain() + QStringList{"--discovery"});
        waitUntilConnected();
        sign.form.Button1->click();
        ASSERT_TRUE(watcher->waitFor(own("plain", "state"), "running"));
    }
    QProcess forget;
    forget.start(QStringLiteral(GLIMM_BINARY), plain() + QStringList{"--forget"});
    ASSERT_TRUE(forget.waitForFinished(40'000));
    EXPECT_EQ(forget.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(forget.exitCode(), 0) << forget.readAllStandardError().toStdString();
    EXPECT_EQ(forget.readAllStandardError(), "");
    QByteArrayList cleared = forget.readAllStandardOutput().trimmed().split('\n');
    for (QByteArray& line : cleared) {
        ASSERT_TRUE(line.startsWith("cleared ")) << line.toStdString();
        line.remove(0, 8);
    }
    for (const char* leaf : {"availability", "state", "text/state", "direction/state"}) {
        EXPECT_TRUE(cleared.contains(own("plain", leaf))) << leaf;
    }
    EXPECT_EQ(cleared.size(), 4 + 4) << "and the four discovery configurations";

    // A newcomer finds nothing retained under any of them.
    MqttWatcher newcomer(*broker);
    newcomer.subscribe(topic + "/#");
    newcomer.subscribe("homeassistant/#");
    for (const QByteArray& gone : cleared) {
        EXPECT_EQ(newcomer.latest(gone), "") << gone.toStdString();
    }

    // Forgotten again, every topic is said to have held nothing.
    QProcess again;
    again.start(QStringLiteral(GLIMM_BINARY), plain() + QStringList{"--forget"});
    ASSERT_TRUE(again.waitForFinished(40'000));
    EXPECT_EQ(again.exitCode(), 0) << again.readAllStandardError().toStdString();
    QByteArrayList empty = again.readAllStandardOutput().trimmed().split('\n');
    for (QByteArray& line : empty) {
        ASSERT_TRUE(line.startsWith("already empty ")) << line.toStdString();
        line.remove(0, 14);
    }
    std::sort(cleared.begin(), cleared.end());
    std::sort(empty.begin(), empty.end());
    EXPECT_EQ(empty, cleared);
}

} // namespace
} // namespace glimm::app
