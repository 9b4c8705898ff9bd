// The [ipx] section of machine.conf: whether the machine has IPX, and which backend
// carries it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "machine/core/machine_conf.hpp"
#include "machine/ipx/ipx_wire.hpp"

namespace pc::ipx {

enum class BackendKind { kLan, kTunnel };

struct Settings {
    static constexpr const char* kDefaultInterface = "127.0.0.1";
    static constexpr const char* kDefaultGroup = "239.255.73.120";
    static constexpr std::uint16_t kDefaultPort = 21213;
    static constexpr std::uint16_t kDefaultServerPort = kDefaultTunnelPort;

    bool enabled = true;
    BackendKind backend = BackendKind::kLan;
    std::string interfaceAddress = kDefaultInterface;  // lan: the multicast interface
    std::string group = kDefaultGroup;                 // lan: the multicast group
    std::uint16_t port = kDefaultPort;                 // lan: the group's UDP port
    std::string server;                                // tunnel: HOST:PORT
    std::string capture;                               // a pcap file of the traffic; empty: none
};

// Only the `enabled` key, read at every boot.
bool ipxEnabled(const conf::MachineConf& conf);

// All keys; nothing, with the reason in `error`, when one has a value that cannot be used.
std::optional<Settings> readSettings(const conf::MachineConf& conf, std::string& error);

}  // namespace pc::ipx
