// The station's socket table: which IPX sockets are open, and on each the listening ECBs
// in the order they were posted (the first posted is filled first). Not synchronised:
// the station guards it with its lock.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "machine/pc.hpp"

namespace pc::ipx {

enum class OpenResult : std::uint8_t { kOpened = 0x00, kTableFull = 0xFE, kAlreadyOpen = 0xFF };

class SocketTable {
public:
    static constexpr std::size_t kCapacity = 150;
    static constexpr std::uint16_t kFirstDynamicSocket = 0x4002;
    static constexpr std::uint16_t kLastDynamicSocket = 0x7FFF;

    // Opens `socket`, or a free dynamic one when it is 0 (then `socket` is set to it).
    OpenResult open(std::uint16_t& socket);
    // Closes `socket` and hands back its listening ECBs, which the caller cancels.
    std::vector<FarPtr> close(std::uint16_t socket);
    std::vector<FarPtr> closeAll();
    bool isOpen(std::uint16_t socket) const;

    // Queues a listening ECB; false when the socket is not open.
    bool addListener(std::uint16_t socket, FarPtr ecb);
    // The first-posted listener of `socket`, taken off the queue.
    std::optional<FarPtr> takeListener(std::uint16_t socket);
    // Takes `ecb` off whichever queue holds it; false when none does.
    bool removeListener(FarPtr ecb);

private:
    struct Entry {
        bool open = false;
        std::uint16_t socket = 0;
        std::deque<FarPtr> listeners;
    };

    Entry* find(std::uint16_t socket);
    const Entry* find(std::uint16_t socket) const;

    std::array<Entry, kCapacity> entries_;
};

}  // namespace pc::ipx
