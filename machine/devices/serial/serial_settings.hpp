// The [com1]..[com4] and [modem] sections of machine.conf: which chip each COM port has,
// its IRQ, what its line is connected to on the host, and whether the line is paced.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "machine/core/machine_conf.hpp"
#include "machine/devices/serial/uart.hpp"

namespace pc::serial {

inline constexpr int kPortCount = 4;
inline constexpr std::uint16_t kBaseAddresses[kPortCount] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
inline constexpr int kDefaultIrqs[kPortCount] = {4, 3, 4, 3};

enum class LineKind {
    kNone,     // no cable: nothing arrives, what is sent is lost
    kListen,   // a null-modem cable over TCP, waiting for the other machine to plug in
    kConnect,  // a null-modem cable over TCP, plugged into a listening machine
    kPty,      // a pseudo-terminal whose name the machine prints
    kDevice,   // a real serial device of the host
    kModem,    // a Hayes modem that dials and answers over TCP
};

struct LineSettings {
    LineKind kind = LineKind::kNone;
    std::string host = "127.0.0.1";  // listen: the address to bind; connect: the peer
    std::uint16_t port = 0;
    std::string path;     // device
    bool dosbox = false;  // listen/connect: speak DOSBox's null-modem framing
};

struct PortSettings {
    ChipKind chip = ChipKind::k16550A;
    int irq = 4;
    LineSettings line;
    bool paced = true;
    bool counters = false;  // print what crossed each stage when the machine ends
    std::string capture;    // a log of the bytes that cross the line; empty: none
};

struct ModemSettings {
    std::optional<std::uint16_t> listenPort;       // where incoming calls ring
    std::string listenAddress = "127.0.0.1";       // the address the listener binds
    std::map<std::string, std::string> phonebook;  // number -> HOST:PORT
};

// The settings of COM`number` (1-4). A key whose value cannot be used keeps its default
// (the line: none) and adds a message for the user to `problems`.
PortSettings readPortSettings(const conf::MachineConf& conf, int number, std::vector<std::string>& problems);
ModemSettings readModemSettings(const conf::MachineConf& conf, std::vector<std::string>& problems);

// A line value: "none", "listen [ADDRESS:]PORT [dosbox]", "connect HOST:PORT [dosbox]",
// "pty", "device PATH", "modem"; nothing when it is not one of them.
std::optional<LineSettings> parseLine(const std::string& value);

}  // namespace pc::serial
