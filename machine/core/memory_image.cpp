// The session's megabyte as this program maps it: conversions between host pointers,
// linear addresses and far pointers, and peek/poke.
#include "machine/core/memory_image.hpp"

#include <cstdio>
#include <cstdlib>

#include "machine/core/fault.hpp"
#include "machine/pc.hpp"

namespace pc {

namespace {
// Start of the mapped megabyte, not owned here; null until setBase().
std::uint8_t* g_base = nullptr;
}

void memory::setBase(std::uint8_t* base) { g_base = base; }

std::uint8_t* memoryBase() {
    if (g_base == nullptr) fault::stop("conventional memory used before the machine booted");
    return g_base;
}

// Checks the one address given, not a range; inMemory() answers for a range.
void* hostPointer(std::uint32_t linearAddress) {
    if (linearAddress >= kMemorySize) fault::stop("linear address %06X beyond the megabyte", linearAddress);
    return memoryBase() + linearAddress;
}

void* hostPointer(FarPtr pointer) { return hostPointer(pointer.linear()); }

// The size is tested before the subtraction, so kMemorySize - bytes cannot wrap. A range may end
// exactly at the end of memory: two bytes may start at kMemorySize - 2 but not one later.
bool inMemory(const void* hostAddress, std::size_t bytes) {
    auto* address = static_cast<const std::uint8_t*>(hostAddress);
    return g_base != nullptr && address >= g_base && bytes <= kMemorySize &&
           address <= g_base + kMemorySize - bytes;
}

// Null gives 0, the same result as the first byte of memory; any other pointer outside the
// megabyte stops the program.
std::uint32_t linear(const void* hostAddress) {
    if (hostAddress == nullptr) return 0;
    if (!inMemory(hostAddress)) fault::stop("host pointer %p is not in conventional memory", hostAddress);
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(hostAddress) - g_base);
}

FarPtr toFar(const void* hostAddress) { return normalised(linear(hostAddress)); }

std::uint8_t peekb(std::uint16_t segment, std::uint16_t offset) {
    return *static_cast<std::uint8_t*>(hostPointer(MK_FP(segment, offset)));
}

std::uint16_t peek(std::uint16_t segment, std::uint16_t offset) {
    auto* bytes = static_cast<std::uint8_t*>(hostPointer(MK_FP(segment, offset)));
    // Low byte first, as on the PC: bytes 34 12 read as 0x1234. Joining single bytes works at odd
    // addresses and in any host byte order.
    return static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
}

void pokeb(std::uint16_t segment, std::uint16_t offset, std::uint8_t value) {
    *static_cast<std::uint8_t*>(hostPointer(MK_FP(segment, offset))) = value;
}

void poke(std::uint16_t segment, std::uint16_t offset, std::uint16_t value) {
    auto* bytes = static_cast<std::uint8_t*>(hostPointer(MK_FP(segment, offset)));
    // The casts keep the low eight bits: 0x1234 stores 34, then 12, the order peek() reads back.
    bytes[0] = static_cast<std::uint8_t>(value);
    bytes[1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace pc
