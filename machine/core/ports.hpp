// The I/O port bus: device models claim port ranges; pc::inp/outp reach them. Internal.
#pragma once

#include <cstdint>

namespace pc::ports {

// A device model's side of the bus. Called on the main thread with interrupts disabled, so
// a port access is atomic with respect to the device's interrupt handlers.
class Device {
public:
    virtual ~Device() = default;
    virtual std::uint8_t read(std::uint16_t port) = 0;
    virtual void write(std::uint16_t port, std::uint8_t value) = 0;
};

// Claims ports first..last for `device` (which must outlive the claim); null releases them.
void attach(std::uint16_t first, std::uint16_t last, Device* device);

}  // namespace pc::ports
