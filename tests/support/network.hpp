// Test support: loopback UDP ports for tests that run side by side, and waiting for a
// condition that another process brings about.
#pragma once

#include <chrono>
#include <cstdint>
#include <thread>

namespace testsupport {

// A loopback UDP port that nothing uses right now (the kernel's choice), so parallel tests
// never share a multicast port or a relay.
std::uint16_t freeUdpPort();
std::uint16_t freeTcpPort();
std::uint16_t freePort(int socketType);

// True once some program has bound UDP `port` on loopback (or on every address).
bool udpPortTaken(std::uint16_t port);

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

}  // namespace testsupport
