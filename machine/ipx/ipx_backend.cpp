/*
 * Adds a time limit to a backend's `receive` by polling its descriptor until a datagram is
 * accepted or the deadline passes.
 */
#include "machine/ipx/ipx_backend.hpp"

#include <poll.h>

namespace pc::ipx {

std::optional<std::size_t> Backend::receiveWithin(std::span<std::uint8_t> buffer, int timeoutMilliseconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMilliseconds);
    for (;;) {
        // Recomputed on each pass, so rejected datagrams cannot extend the wait. A negative value
        // must not reach poll, which would then block indefinitely.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd waiting{descriptor(), POLLIN, 0};
        if (left.count() < 0 || ::poll(&waiting, 1, static_cast<int>(left.count())) <= 0) return std::nullopt;
        if (const auto size = receive(buffer)) return size;
    }
}

}  // namespace pc::ipx
