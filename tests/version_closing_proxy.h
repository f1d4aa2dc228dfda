#pragma once

// A broker that has no MQTT 5 and does not say so, as RabbitMQ's MQTT plugin: a client that
// connects in MQTT 5 has its connection closed without a CONNACK; one in 3.1.1 is passed
// through, byte for byte, to the real broker on `target`. On a loopback port the system
// picks; any number of clients, one after another.

#include "loopback_listener.h"

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace glimm::testing {

class VersionClosingProxy {
public:
    explicit VersionClosingProxy(int target)
        : target_(target)
    {
        thread_ = std::thread([this] { serve(); });
    }

    ~VersionClosingProxy()
    {
        stop_ = true;
        thread_.join();
    }

    VersionClosingProxy(const VersionClosingProxy&) = delete;
    VersionClosingProxy& operator=(const VersionClosingProxy&) = delete;

    int port() const { return listener_.port(); }
    // How many MQTT 5 connections it closed, and how many 3.1.1 ones it passed on.
    int closed() const { return closed_; }
    int passed() const { return passed_; }

private:
    void serve()
    {
        while (!stop_) {
            const int client = listener_.accept();
            if (client >= 0) {
                take(client);
                ::close(client);
            }
        }
    }

    // A CONNECT's protocol level: after the fixed header, the name "MQTT" with its length.
    static int levelOf(const std::string& start)
    {
        std::size_t at = 1;
        while (at < start.size() && (static_cast<unsigned char>(start[at]) & 0x80) != 0) {
            ++at;
        }
        at += 1 + 2 + 4;
        return at < start.size() ? static_cast<unsigned char>(start[at]) : -1;
    }

    void take(int client)
    {
        std::string start;
        char chunk[4096];
        while (levelOf(start) < 0) {
            if (!waitReadable(client, stop_)) {
                return;
            }
            const ssize_t got = ::read(client, chunk, sizeof chunk);
            if (got <= 0) {
                return;
            }
            start.append(chunk, static_cast<std::size_t>(got));
        }
        if (levelOf(start) == 5) {
            ++closed_;
            return;
        }
        ++passed_;
        const int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = htons(static_cast<std::uint16_t>(target_));
        if (::connect(broker, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            ::write(broker, start.data(), start.size()) == static_cast<ssize_t>(start.size())) {
            pump(client, broker);
        }
        ::close(broker);
    }

    // Passes bytes both ways until either side closes.
    void pump(int client, int broker)
    {
        char chunk[4096];
        while (!stop_) {
            pollfd ends[] = {{client, POLLIN, 0}, {broker, POLLIN, 0}};
            if (::poll(ends, 2, 50) <= 0) {
                continue;
            }
            for (int side = 0; side < 2; ++side) {
                if (ends[side].revents == 0) {
                    continue;
                }
                const ssize_t got = ::read(ends[side].fd, chunk, sizeof chunk);
                if (got <= 0 ||
                    ::write(ends[1 - side].fd, chunk, static_cast<std::size_t>(got)) != got) {
                    return;
                }
            }
        }
    }

    const int target_;
    LoopbackListener listener_;
    std::atomic<bool> stop_{false};
    std::atomic<int> closed_{0};
    std::atomic<int> passed_{0};
    std::thread thread_;
};

} // namespace glimm::testing
