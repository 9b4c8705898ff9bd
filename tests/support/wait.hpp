// Test support: waiting for a condition that another thread or process brings about. A test
// waits for what it needs, never for a fixed time; the limit only ends a wait that would
// otherwise hang, so it is generous.
#pragma once

#include <chrono>
#include <thread>

namespace testsupport {

// The limit of every wait of the tests unless one says otherwise. It is no measure of how
// long anything should take: a sanitizer build on a host loaded by other builds and busy
// loops takes many times as long as an idle one, and a wait that ended early would fail a
// test that was only slow. It stays well below the 300 s that ctest gives a whole test, so
// that a real hang fails with the wait's own message.
constexpr std::chrono::milliseconds kWaitLimit = std::chrono::seconds(120);

// Checks `condition` until it holds, calling `pause` between checks (e.g. pc::idle, or a
// read that blocks a short while). False when `limit` passes first.
template <typename Condition, typename Pause>
bool waitUntil(Condition&& condition, std::chrono::milliseconds limit, Pause&& pause) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        pause();
    }
    return true;
}

// Checks `condition` every few milliseconds until it holds; false when `limit` passes first.
template <typename Condition>
bool waitUntil(Condition&& condition, std::chrono::milliseconds limit = kWaitLimit) {
    return waitUntil(condition, limit, [] { std::this_thread::sleep_for(std::chrono::milliseconds(10)); });
}

}  // namespace testsupport
