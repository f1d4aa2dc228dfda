#pragma once

// A listening socket on a loopback port the system picks, for the brokers that tests stand
// in with.

#include <arpa/inet.h>
#include <atomic>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace glimm::testing {

class LoopbackListener {
public:
    LoopbackListener()
    {
        socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(socket_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        ::listen(socket_, 8);
        socklen_t length = sizeof address;
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
    }

    ~LoopbackListener() { ::close(socket_); }

    LoopbackListener(const LoopbackListener&) = delete;
    LoopbackListener& operator=(const LoopbackListener&) = delete;

    int port() const { return port_; }

    // A client that has connected, or -1 when none has within 50 ms.
    int accept() const
    {
        pollfd watched{socket_, POLLIN, 0};
        if (::poll(&watched, 1, 50) <= 0) {
            return -1;
        }
        return ::accept4(socket_, nullptr, nullptr, SOCK_CLOEXEC);
    }

private:
    int socket_ = -1;
    int port_ = 0;
};

// Waits until `client` has something to read: false when `stop` is set first.
inline bool waitReadable(int client, const std::atomic<bool>& stop)
{
    while (!stop) {
        pollfd watched{client, POLLIN, 0};
        if (::poll(&watched, 1, 50) > 0) {
            return true;
        }
    }
    return false;
}

} // namespace glimm::testing
