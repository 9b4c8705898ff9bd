// A real serial device of the host behind a COM port: raw termios at the rate and format the
// program sets in the chip, DTR/RTS and break passed on, CTS/DSR/RI/DCD read back. Devices
// without modem lines (a pty named as a device) report them all on. Internal.
#pragma once

#include <termios.h>

#include <cstdint>
#include <optional>
#include <string>

#include "machine/net/tcp.hpp"

namespace pc::serial {

class HostDevice {
public:
    ~HostDevice();

    // Opens `path` non-blocking and raw; the previous settings come back on destruction.
    bool open(const std::string& path, std::string& error);
    int descriptor() const { return descriptor_.get(); }
    net::Descriptor& handle() { return descriptor_; }

    // Applies the chip's divisor and line control (data bits, parity, stop bits), the
    // modem outputs (mcr::kDtr | kRts) and break, each only when it changed.
    void apply(std::uint16_t divisor, std::uint8_t lineControl, std::uint8_t outputs, bool breakOn);

    // CTS/DSR/RI/DCD as MSR bits 4-7.
    std::uint8_t modemInputs() const;

private:
    net::Descriptor descriptor_;
    std::optional<termios> saved_;
    std::optional<std::uint32_t> appliedFormat_;  // divisor << 8 | line control
    std::optional<std::uint8_t> appliedOutputs_;
    bool appliedBreak_ = false;
};

}  // namespace pc::serial
