// Test support: a DOS memory control block as a test reads it from the megabyte.
#pragma once

#include <cstdint>
#include <cstring>

#include "machine/pc.hpp"

namespace testsupport {

// A block's control block as the test reads it from the megabyte.
struct ControlBlockView {
    char signature;
    std::uint16_t owner;
    std::uint16_t size;
};

inline std::uint16_t segmentOf(const void* block) {
    return static_cast<std::uint16_t>(pc::linear(block) / 16);
}

inline std::uint8_t* headerOf(std::uint16_t dataSegment) {
    return pc::memoryBase() + (dataSegment - 1u) * 16u;
}

inline ControlBlockView headerView(std::uint16_t dataSegment) {
    const std::uint8_t* header = headerOf(dataSegment);
    ControlBlockView view{};
    view.signature = static_cast<char>(header[0]);
    std::memcpy(&view.owner, header + 1, 2);
    std::memcpy(&view.size, header + 3, 2);
    return view;
}

}  // namespace testsupport
