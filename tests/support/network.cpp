/*
 * Finds and probes ports by binding short-lived sockets on loopback, and opens TCP connections
 * there. Apart from the descriptor that connectTo() returns, which the caller must close, each
 * socket is closed before its function returns.
 */
#include "tests/support/network.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testsupport {

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return address;
}

}  // namespace

std::uint16_t freeUdpPort() { return freePort(SOCK_DGRAM); }
std::uint16_t freeTcpPort() { return freePort(SOCK_STREAM); }

int connectTo(std::uint16_t port) {
    const int socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    // Closing here lets a caller retry until a server listens without using up descriptors.
    if (::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(socket);
        return -1;
    }
    return socket;
}

// Binding to port 0 makes the kernel choose, and getsockname() reads the choice back. The port is
// not reserved once the probe closes, so use it soon.
std::uint16_t freePort(int type) {
    const int probe = ::socket(AF_INET, type, 0);
    sockaddr_in address = loopback(0);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

bool udpPortTaken(std::uint16_t port) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address = loopback(port);
    const bool taken = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(probe);
    return taken;
}

}  // namespace testsupport
