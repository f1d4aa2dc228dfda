#include <glimm/glimmage.h>

#include "command_line.h"
#include "marquee_probe.h"
#include "mqtt_broker.h"
#include "standard_error.h"
#include "startup.h"
#include "text_feed.h"
#include "unit1.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPlainTextEdit>
#include <QPushButton>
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

// A sign as the program makes it from its command line.
struct Sign {
    explicit Sign(const QStringList& arguments)
    {
        const CommandLine command = ReadCommandLine(QStringList{"glimm"} + arguments);
        EXPECT_TRUE(command.options && command.options->feed)
            << command.standardError.toStdString();
        if (command.options) {
            StartOptions options = *command.options;
            if (options.feed) {
                options.feed->mqtt.clientProgram = GLIMM_MQTT_CLIENT;
                // Retries come quickly, so that tests of them need not wait seconds.
                options.feed->mqtt.firstRetry = std::chrono::milliseconds(50);
                options.feed->mqtt.longestRetry = std::chrono::milliseconds(200);
            }
            ShowMainWindow(form, options);
            feed = StartFeed(form, options);
        }
    }

    QString text() const { return form.Glimmage1->Text(); }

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

    // Waits until `sign` is subscribed: it says its state once it is.
    void waitUntilConnected()
    {
        watcher->subscribe(topic + "/state");
        ASSERT_TRUE(watcher->waitFor(topic + "/state", "paused"));
    }

    // A sign on `topic` over plain MQTT, its password in a file.
    QStringList plain(const char* passwordFile = "password") const
    {
        return {"--mqtt",
                QStringLiteral("mqtt://%1@127.0.0.1:%2/%3")
                    .arg(QLatin1String(MqttBroker::User))
                    .arg(broker->port())
                    .arg(QString::fromUtf8(topic)),
                "--mqtt-password-file", broker->path(passwordFile)};
    }
    // A sign on `topic` over TLS, checking the broker against `authority`.
    QStringList overTls(const char* authority = "ca.crt") const
    {
        return {"--mqtt",
                QStringLiteral("mqtts://%1@localhost:%2/%3")
                    .arg(QLatin1String(MqttBroker::User))
                    .arg(broker->tlsPort())
                    .arg(QString::fromUtf8(topic)),
                "--mqtt-password-file",
                broker->path("password"),
                "--mqtt-ca",
                broker->path(authority)};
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
    {
        Sign sign(plain());
        waitUntilConnected();
        said = standardErrorOf([&] {
            watcher->publish(topic + "/switch", "start");
            EXPECT_TRUE(waitUntil([&] { return sign.form.Glimmage1->Enabled(); }));
            EXPECT_TRUE(watcher->waitFor(topic + "/state", "running"));

            watcher->publish(topic + "/switch", "stop it");
            watcher->publish(topic + "/switch", "pause");
            EXPECT_TRUE(waitUntil([&] { return !sign.form.Glimmage1->Enabled(); }));
            EXPECT_TRUE(watcher->waitFor(topic + "/state", "paused"));

            // Switch in the window, as a person would.
            sign.form.Button1->click();
            EXPECT_TRUE(watcher->waitFor(topic + "/state", "running"));
        });
    }
    EXPECT_TRUE(watcher->waitFor(topic + "/state", "offline")) << "a sign that ends says so";
    EXPECT_EQ(said, "glimm: MQTT topic " + topic +
                        "/switch: 'stop it' is neither start nor pause; ignored\n");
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

TEST_F(BrokerFeed, AWrongPasswordIsSaidOnceHoweverOftenItRetries)
{
    const qsizetype before = connectionsSeen(broker->port());
    Sign sign(plain("wrong-password"));
    const QByteArray said = standardErrorOf([&] {
        // The first try and two retries.
        EXPECT_TRUE(waitUntil([&] { return connectionsSeen(broker->port()) >= before + 3; }));
        QCoreApplication::processEvents();
        EXPECT_EQ(sign.text(), "Mem\r\n");
    });
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("refused the connection")) << said.toStdString();
    EXPECT_FALSE(said.contains("not the password"));
}

TEST_F(BrokerFeed, ABrokerCertificateTheAuthorityDidNotSignIsRefused)
{
    const qsizetype before = connectionsSeen(broker->tlsPort());
    Sign sign(overTls("rogue.crt"));
    watcher->publish(topic, "Never shown", true);
    const QByteArray said = standardErrorOf([&] {
        EXPECT_TRUE(waitUntil([&] { return connectionsSeen(broker->tlsPort()) >= before + 3; }))
            << broker->log().toStdString();
        QCoreApplication::processEvents();
        EXPECT_EQ(sign.text(), "Mem\r\n");
    });
    EXPECT_EQ(said.count('\n'), 1) << said.toStdString();
    EXPECT_TRUE(said.contains("the broker's certificate was refused: ")) << said.toStdString();
}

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
    EXPECT_EQ(said.count('\n'), 2) << "one line a sign for the outage, however many retries";
}

} // namespace
} // namespace glimm::app
