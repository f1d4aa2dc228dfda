#pragma once

// A broker of MQTT 5 that speaks just enough of it to be a sign's peer, for what a real
// broker cannot be made to do on cue: it refuses every subscription to a topic ending in
// `refusedEnding` while `refusing` is set, falls silent when told, and keeps what the
// client publishes. One client
// at a time, on a loopback port the system picks.

#include "loopback_listener.h"

#include <QByteArray>
#include <QList>
#include <atomic>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace glimm::testing {

class ScriptedBroker {
public:
    explicit ScriptedBroker(QByteArray refusedEnding)
        : refusedEnding_(std::move(refusedEnding))
    {
        thread_ = std::thread([this] { serve(); });
    }

    ~ScriptedBroker()
    {
        stop_ = true;
        thread_.join();
    }

    ScriptedBroker(const ScriptedBroker&) = delete;
    ScriptedBroker& operator=(const ScriptedBroker&) = delete;

    int port() const { return listener_.port(); }
    std::atomic<bool> refusing{true};
    // Answers nothing more, pings included, as a host cut off from the network.
    std::atomic<bool> silent{false};

    // The payloads published on `topic` so far, oldest first.
    QList<QByteArray> published(const QByteArray& topic) const
    {
        const std::lock_guard lock(mutex_);
        QList<QByteArray> payloads;
        for (const auto& [seenTopic, payload] : published_) {
            if (seenTopic == topic) {
                payloads.append(payload);
            }
        }
        return payloads;
    }

    // How many subscriptions to `topic` were asked for, refused or not.
    int subscriptionsTo(const QByteArray& topic) const
    {
        const std::lock_guard lock(mutex_);
        return static_cast<int>(subscribed_.count(topic));
    }

private:
    // Reads whole packets from `client` into `pending`; false once it has gone.
    bool readSome(int client, QByteArray& pending)
    {
        char chunk[4096];
        const ssize_t got = waitReadable(client, stop_) ? ::read(client, chunk, sizeof chunk) : 0;
        if (got <= 0) {
            return false;
        }
        pending.append(chunk, got);
        return true;
    }

    // The first whole packet in `pending`, taken out of it: its first byte and its body.
    static bool nextPacket(QByteArray& pending, char& type, QByteArray& body)
    {
        qsizetype at = 1;
        qint64 length = 0;
        for (int shift = 0;; shift += 7, ++at) {
            if (at >= pending.size() || shift > 21) {
                return false;
            }
            length |= qint64(pending[at] & 0x7F) << shift;
            if ((pending[at] & 0x80) == 0) {
                break;
            }
        }
        ++at;
        if (pending.size() < at + length) {
            return false;
        }
        type = pending[0];
        body = pending.sliced(at, length);
        pending.remove(0, at + length);
        return true;
    }

    static int twoBytes(const QByteArray& bytes, qsizetype at)
    {
        return (static_cast<unsigned char>(bytes[at]) << 8) | static_cast<unsigned char>(bytes[at + 1]);
    }

    // A small property section's length: every section this broker reads is under 128.
    static qsizetype skipProperties(const QByteArray& body, qsizetype at)
    {
        return at + 1 + static_cast<unsigned char>(body[at]);
    }

    void answer(int client, char type, const QByteArray& body)
    {
        if (silent) {
            return;
        }
        const auto kind = static_cast<unsigned char>(type) >> 4;
        QByteArray reply;
        if (kind == 1) { // CONNECT: accepted, no properties
            reply = QByteArray("\x20\x03\x00\x00\x00", 5);
        } else if (kind == 3) { // PUBLISH
            const int topicLength = twoBytes(body, 0);
            const QByteArray topic = body.sliced(2, topicLength);
            qsizetype at = 2 + topicLength;
            const int qos = (type >> 1) & 3;
            QByteArray id;
            if (qos > 0) {
                id = body.sliced(at, 2);
                at += 2;
            }
            at = skipProperties(body, at);
            {
                const std::lock_guard lock(mutex_);
                published_.append({topic, body.sliced(at)});
            }
            if (qos == 1) {
                reply = QByteArray("\x40\x02", 2) + id;
            }
        } else if (kind == 8 || kind == 10) { // SUBSCRIBE, UNSUBSCRIBE
            const QByteArray id = body.first(2);
            QByteArray codes;
            for (qsizetype at = skipProperties(body, 2); at + 2 <= body.size();) {
                const int topicLength = twoBytes(body, at);
                const QByteArray topic = body.sliced(at + 2, topicLength);
                at += 2 + topicLength;
                if (kind == 8) {
                    ++at; // the options
                    const std::lock_guard lock(mutex_);
                    subscribed_.append(topic);
                }
                const bool refused = kind == 8 && refusing && topic.endsWith(refusedEnding_);
                codes += refused ? '\x87' : '\x00';
            }
            const QByteArray rest = id + '\0' + codes;
            reply = QByteArray(1, kind == 8 ? '\x90' : '\xB0') + char(rest.size()) + rest;
        } else if (kind == 12) { // PINGREQ
            reply = QByteArray("\xD0\x00", 2);
        }
        if (!reply.isEmpty()) {
            ::send(client, reply.constData(), static_cast<std::size_t>(reply.size()), MSG_NOSIGNAL);
        }
    }

    void serve()
    {
        while (!stop_) {
            const int client = listener_.accept();
            if (client < 0) {
                continue;
            }
            QByteArray pending;
            while (readSome(client, pending)) {
                char type = 0;
                QByteArray body;
                while (nextPacket(pending, type, body)) {
                    answer(client, type, body);
                }
            }
            ::close(client);
        }
    }

    QByteArray refusedEnding_;
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QList<std::pair<QByteArray, QByteArray>> published_;
    QList<QByteArray> subscribed_;
    std::thread thread_;
};

} // namespace glimm::testing
