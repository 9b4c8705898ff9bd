// Test support: loopback ports for tests that run side by side.
#pragma once

#include <cstdint>

namespace testsupport {

// A loopback UDP port that nothing uses right now (the kernel's choice), so parallel tests
// never share a multicast port or a relay.
std::uint16_t freeUdpPort();
std::uint16_t freeTcpPort();
std::uint16_t freePort(int socketType);

// A TCP connection to `port` on loopback, or -1 while nothing accepts there.
int connectTo(std::uint16_t port);

// True once some program has bound UDP `port` on loopback (or on every address).
bool udpPortTaken(std::uint16_t port);

}  // namespace testsupport
