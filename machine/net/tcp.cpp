/*
 * Opens, accepts and connects non-blocking TCP sockets and moves bytes over them. Failures while
 * setting up come back as an invalid descriptor with an error text, and a half-made socket is
 * closed by its owner on the way out. An outgoing connection takes two steps: startConnect()
 * launches it, and connectResult() is asked later how it went. The transfer functions keep
 * "nothing right now" (0) apart from "connection gone" (no value).
 */
#include "machine/net/tcp.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace pc::net {
namespace {

void setNoDelay(int descriptor) {
    // Single bytes of a serial line must not wait for company.
    const int on = 1;
    ::setsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

}  // namespace

Descriptor listenOn(const Endpoint& local, std::string& error) {
    Descriptor listener(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!listener.valid()) {
        error = std::string("cannot create a TCP socket: ") + std::strerror(errno);
        return {};
    }
    // Must be set before bind: it lets the port be taken again while connections of an earlier
    // listener linger in TIME_WAIT.
    const int on = 1;
    ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const sockaddr_in address = local.toSockaddr();
    if (::bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener.get(), 4) != 0) {
        error = "cannot listen on " + local.text() + ": " + std::strerror(errno);
        return {};
    }
    return listener;
}

// An empty queue and a failed accept both give an invalid descriptor. The flags are passed here
// because accepted sockets do not inherit them from the listener on Linux.
Descriptor acceptFrom(const Descriptor& listener) {
    Descriptor connection(::accept4(listener.get(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
    if (connection.valid()) setNoDelay(connection.get());
    return connection;
}

Descriptor startConnect(const Endpoint& remote, std::string& error) {
    Descriptor socket(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!socket.valid()) {
        error = std::string("cannot create a TCP socket: ") + std::strerror(errno);
        return {};
    }
    setNoDelay(socket.get());
    const sockaddr_in address = remote.toSockaddr();
    // On a non-blocking socket EINPROGRESS is the usual outcome, not a failure: the handshake goes
    // on in the background.
    if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno != EINPROGRESS) {
        error = "cannot connect to " + remote.text() + ": " + std::strerror(errno);
        return {};
    }
    return socket;
}

// Reading SO_ERROR also clears it, so a failure is told once; the caller must act on that answer
// rather than ask again.
ConnectResult connectResult(const Descriptor& socket) {
    int problem = 0;
    socklen_t size = sizeof problem;
    if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &problem, &size) != 0) return ConnectResult::kFailed;
    if (problem == 0) {
        // No error is also what a handshake still under way shows; only a connected socket has a
        // peer name, which separates the two.
        sockaddr_in peer{};
        socklen_t peerSize = sizeof peer;
        const bool connected =
            ::getpeername(socket.get(), reinterpret_cast<sockaddr*>(&peer), &peerSize) == 0;
        return connected ? ConnectResult::kConnected : ConnectResult::kPending;
    }
    return problem == ECONNREFUSED ? ConnectResult::kRefused : ConnectResult::kFailed;
}

// The buffer must not be empty: a zero-length read returns 0, which would pass for a closed peer.
std::optional<std::size_t> receiveSome(const Descriptor& socket, std::span<std::uint8_t> buffer) {
    const ssize_t count = ::recv(socket.get(), buffer.data(), buffer.size(), MSG_DONTWAIT);
    if (count > 0) return static_cast<std::size_t>(count);
    if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return 0;
    return std::nullopt;  // 0: the peer closed; otherwise the connection failed
}

std::optional<std::size_t> sendSome(const Descriptor& socket, std::span<const std::uint8_t> bytes) {
    const ssize_t count = ::send(socket.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    // May be less than was offered, so the caller must keep the unsent rest.
    if (count >= 0) return static_cast<std::size_t>(count);
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) return 0;
    return std::nullopt;
}

}  // namespace pc::net
