// The I/O port bus. An unclaimed port reads 0xFF and ignores writes, as on an empty ISA bus.
#include "machine/core/ports.hpp"

#include <array>

#include "machine/core/interrupts_internal.hpp"
#include "machine/pc.hpp"

namespace pc {

namespace {

// Ports below 0x400 are the ISA range the PC's devices decode.
constexpr std::uint16_t kDecodedPorts = 0x400;
std::array<ports::Device*, kDecodedPorts> g_devices{};

ports::Device* deviceAt(std::uint16_t port) { return port < kDecodedPorts ? g_devices[port] : nullptr; }

}  // namespace

void ports::attach(std::uint16_t first, std::uint16_t last, Device* device) {
    for (std::uint32_t port = first; port <= last && port < kDecodedPorts; ++port) g_devices[port] = device;
}

std::uint8_t inp(std::uint16_t port) {
    interrupts::runMainLineRequest();
    InterruptGuard atomicAccess;
    ports::Device* device = deviceAt(port);
    return device != nullptr ? device->read(port) : 0xFF;
}

void outp(std::uint16_t port, std::uint8_t value) {
    interrupts::runMainLineRequest();
    InterruptGuard atomicAccess;
    if (ports::Device* device = deviceAt(port)) device->write(port, value);
}

}  // namespace pc
