/*
 * Makes brief connections to a broker node and drops them again, sending no MQTT. One function
 * completes a blocking TLS handshake and turns a failed verification into OpenSSL's text; the
 * other starts non-blocking connects and waits for an outcome. Both resolve the node anew and walk
 * its addresses in turn, share no state, and release the addresses and sockets they obtain before
 * returning.
 */
#include "feeds/client/probes.h"

#include <arpa/inet.h>
#include <cerrno>
#include <netdb.h>
#include <openssl/ssl.h>
#include <openssl/x509_vfy.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace glimm::mqtt_client {

std::optional<std::string> certificateRefusal(const Settings& settings, const Node& node)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(node.port);
    if (::getaddrinfo(node.host.c_str(), port.c_str(), &hints, &found) != 0) {
        return std::nullopt;
    }
    // Stays -1 unless a connect succeeds: a socket that fails is closed and reset before the next
    // address is tried.
    int socket = -1;
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        socket = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC, 0);
        if (socket < 0) {
            continue;
        }
        // Bounds each blocking send and receive, so a node that accepts and then falls silent
        // cannot hold the handshake for good.
        const timeval patience{5, 0};
        ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &patience, sizeof patience);
        ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof patience);
        if (::connect(socket, address->ai_addr, address->ai_addrlen) == 0) {
            break;
        }
        ::close(std::exchange(socket, -1));
    }
    ::freeaddrinfo(found);
    if (socket < 0) {
        return std::nullopt;
    }
    std::optional<std::string> refusal;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* tls = context != nullptr ? SSL_new(context) : nullptr;
    if (tls != nullptr) {
        // The trust store belongs to the context and is shared with the session, so loading it
        // after SSL_new still counts.
        if (settings.caFile.empty()) {
            SSL_CTX_set_default_verify_paths(context);
        } else {
            SSL_CTX_load_verify_locations(context, settings.caFile.c_str(), nullptr);
        }
        SSL_set_verify(tls, SSL_VERIFY_PEER, nullptr);
        // A certificate names an address in a field of its own.
        in6_addr address{};
        if (::inet_pton(AF_INET, node.host.c_str(), &address) == 1 ||
            ::inet_pton(AF_INET6, node.host.c_str(), &address) == 1) {
            X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(tls), node.host.c_str());
        } else {
            SSL_set1_host(tls, node.host.c_str());
            SSL_set_tlsext_host_name(tls, node.host.c_str());
        }
        SSL_set_fd(tls, socket);
        // Both tests are needed: a handshake that fails for another reason, such as a timeout,
        // leaves the result at X509_V_OK and yields no refusal.
        if (SSL_connect(tls) != 1 && SSL_get_verify_result(tls) != X509_V_OK) {
            refusal = X509_verify_cert_error_string(SSL_get_verify_result(tls));
        }
        SSL_free(tls);
    }
    SSL_CTX_free(context);
    ::close(socket);
    return refusal;
}

bool answers(const Node& node)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(node.port);
    if (::getaddrinfo(node.host.c_str(), port.c_str(), &hints, &found) != 0) {
        return true;
    }
    bool answered = false;
    // One deadline spans all the addresses, so a name with several does not multiply the wait.
    const auto deadline = std::chrono::steady_clock::now() + ConnectPatience;
    for (const addrinfo* address = found; address != nullptr && !answered;
         address = address->ai_next) {
        const int socket =
            ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (socket < 0) {
            continue;
        }
        answered =
            ::connect(socket, address->ai_addr, address->ai_addrlen) == 0 || errno != EINPROGRESS;
        pollfd handshake{socket, POLLOUT, 0};
        while (!answered && std::chrono::steady_clock::now() < deadline) {
            // Rounded up: 0.4 ms left polls for 1 ms, where 0 would return at once and spin until
            // the deadline.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            const int ready = ::poll(&handshake, 1, static_cast<int>(left.count()));
            // A refused connection wakes poll as well, through its error flags, and counts as an
            // answer.
            answered = ready > 0;
            if (ready < 0 && errno != EINTR) {
                break;
            }
        }
        ::close(socket);
    }
    ::freeaddrinfo(found);
    return answered;
}

} // namespace glimm::mqtt_client
