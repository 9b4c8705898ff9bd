// What a station counts: every datagram it reads, and why any of them went nowhere.
#pragma once

#include <cstdint>

namespace pc::ipx {

struct Statistics {
    std::uint64_t received = 0;           // datagrams read from the network
    std::uint64_t droppedMalformed = 0;   // too short, too long, or a wrong length field
    std::uint64_t droppedNoListener = 0;  // no listening ECB on the destination socket
    std::uint64_t delivered = 0;          // packets placed in a listening ECB (local ones too)
    std::uint64_t sent = 0;               // packets handed to the network
    std::uint64_t pingsAnswered = 0;
};

}  // namespace pc::ipx
