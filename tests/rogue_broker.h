#pragma once

// A broker that is not one: it listens on a loopback port the system picks, takes each
// connection a client makes, answers its CONNECT with a CONNACK that accepts it, reads its
// SUBSCRIBE, and then sends bytes of the test's choosing, whatever they break. For
// what a hostile or broken broker can do to a sign.

#include "loopback_listener.h"

#include <QByteArray>
#include <atomic>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace glimm::testing {

class RogueBroker {
public:
    // Sends `afterSubscribe` to every client once it has subscribed.
    explicit RogueBroker(QByteArray afterSubscribe)
        : payload_(std::move(afterSubscribe))
    {
        thread_ = std::thread([this] { serve(); });
    }

    ~RogueBroker()
    {
        stop_ = true;
        thread_.join();
    }

    RogueBroker(const RogueBroker&) = delete;
    RogueBroker& operator=(const RogueBroker&) = delete;

    int port() const { return listener_.port(); }
    // How many clients have been sent the bytes.
    int served() const { return served_; }

    // A PUBLISH on `topic` with the MQTT 5 property section `properties` (given as it goes
    // on the wire, its length first, right or wrong) and `payload`.
    static QByteArray publish(const QByteArray& topic, const QByteArray& properties,
                              const QByteArray& payload)
    {
        QByteArray body;
        body += static_cast<char>(topic.size() >> 8);
        body += static_cast<char>(topic.size() & 0xFF);
        body += topic + properties + payload;
        return QByteArray(1, '\x30') + remainingLength(body.size()) + body;
    }

    // MQTT's variable-length count of the bytes that follow a fixed header.
    static QByteArray remainingLength(qint64 length)
    {
        QByteArray encoded;
        do {
            char byte = static_cast<char>(length % 128);
            length /= 128;
            if (length > 0) {
                byte = static_cast<char>(byte | 0x80);
            }
            encoded += byte;
        } while (length > 0);
        return encoded;
    }

private:
    // Waits for the client to say something; false when it has gone or the test ends.
    bool readSome(int client)
    {
        char chunk[4096];
        return waitReadable(client, stop_) && ::read(client, chunk, sizeof chunk) > 0;
    }

    void serve()
    {
        while (!stop_) {
            const int client = listener_.accept();
            if (client < 0) {
                continue;
            }
            // CONNECT, answered with success and no properties; then SUBSCRIBE.
            static constexpr char Accepted[] = {0x20, 0x03, 0x00, 0x00, 0x00};
            if (readSome(client) && ::write(client, Accepted, sizeof Accepted) > 0 &&
                readSome(client)) {
                qsizetype at = 0;
                while (at < payload_.size() && !stop_) {
                    const ssize_t written =
                        ::send(client, payload_.constData() + at,
                               static_cast<std::size_t>(payload_.size() - at), MSG_NOSIGNAL);
                    if (written <= 0) {
                        break;
                    }
                    at += written;
                }
                ++served_;
                // Whatever the client makes of it, the connection stands until it goes.
                while (readSome(client)) {
                }
            }
            ::close(client);
        }
    }

    QByteArray payload_;
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> served_{0};
    std::thread thread_;
};

} // namespace glimm::testing
