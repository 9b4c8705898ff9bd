// ipxrelay: a server of DOSBox's IPX tunnelling protocol, so that players can host a
// network for DOSBox stations and ours alike.
//
//   ipxrelay [--bind ADDRESS] [--port PORT] [--slots N] [--per-address N] [--idle SECONDS]
//            [--unused SECONDS] [--allow NETWORK[,NETWORK...]] [--capture FILE]
//   ipxrelay --version
//
// It listens on 127.0.0.1 unless told another address, port 213 by default (DOSBox's);
// port 0 takes a free port. The first line it prints names the address it listens on, the
// second the networks it takes stations from. It runs until SIGINT or SIGTERM and then
// prints what it counted. With --capture every datagram it sends (the packets it relays,
// once for each station they go to, and its answers to registrations) is written to a pcap
// file as an Ethernet frame of IPX.
#include <signal.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/ipx/ipx_capture.hpp"
#include "machine/net/port.hpp"
#include "machine/net/udp.hpp"
#include "tools/ipxrelay/allow_list.hpp"
#include "tools/ipxrelay/relay.hpp"

namespace {

constexpr int kExpiryCheckMilliseconds = 1000;

volatile sig_atomic_t g_stopRequested = 0;

void requestStop(int) { g_stopRequested = 1; }

struct Arguments {
    std::string bindAddress = "127.0.0.1";
    std::uint16_t port = pc::ipx::kDefaultTunnelPort;
    pc::ipx::RelayOptions relay;
    bool allowGiven = false;
    std::string capture;  // a pcap file; empty: none
};

void printUsage() {
    std::fprintf(
        stderr,
        "usage: ipxrelay [--bind ADDRESS] [--port PORT] [--slots N] [--per-address N] [--idle SECONDS]\n"
        "                [--unused SECONDS] [--allow NETWORK[,NETWORK...]] [--capture FILE]\n"
        "       ipxrelay --version\n"
        "  NETWORK is an address (192.168.1.20) or a network (192.168.1.0/24)\n");
}

bool parseNumber(const char* text, unsigned long low, unsigned long high, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text, &end, 10);
    return *text != '\0' && *end == '\0' && value >= low && value <= high;
}

bool appendNetworks(const char* text, std::vector<pc::ipx::Ipv4Network>& allowed) {
    const auto networks = pc::ipx::parseNetworks(text);
    if (networks) allowed.insert(allowed.end(), networks->begin(), networks->end());
    return networks.has_value();
}

bool parseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return false;
        const char* value = argv[++i];
        unsigned long number = 0;
        if (option == "--bind") {
            arguments.bindAddress = value;
        } else if (option == "--port" && pc::net::parsePort(value, true)) {
            arguments.port = *pc::net::parsePort(value, true);
        } else if (option == "--slots" && parseNumber(value, 1, 1024, number)) {
            arguments.relay.slots = number;
        } else if (option == "--per-address" && parseNumber(value, 1, 1024, number)) {
            arguments.relay.slotsPerAddress = number;
        } else if (option == "--idle" && parseNumber(value, 1, 86400, number)) {
            arguments.relay.idleLimit = std::chrono::seconds(number);
        } else if (option == "--unused" && parseNumber(value, 1, 86400, number)) {
            arguments.relay.unusedLimit = std::chrono::seconds(number);
        } else if (option == "--allow" && appendNetworks(value, arguments.relay.allowed)) {
            arguments.allowGiven = true;
        } else if (option == "--capture" && *value != '\0') {
            arguments.capture = value;
        } else {
            return false;
        }
    }
    return true;
}

// Without a list the relay takes loopback and the network it listens on; beyond loopback
// that is worth a warning, as nothing in the protocol proves who a station is.
void settleAllowed(Arguments& arguments, std::uint32_t bound) {
    if (arguments.allowGiven) return;
    arguments.relay.allowed = pc::ipx::defaultAllowed(bound);
    if (pc::ipx::kLoopbackNetwork.contains(bound)) return;
    std::fprintf(stderr,
                 "ipxrelay: warning: listening beyond this computer with no --allow list. Stations cannot\n"
                 "  prove who they are, so anyone on %s can join, take places or\n"
                 "  have broadcasts sent to another address. Name your players' addresses with --allow.\n",
                 pc::ipx::networksText(arguments.relay.allowed).c_str());
}

void installStopHandlers() {
    struct sigaction action {};
    action.sa_handler = requestStop;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
}

void printStatistics(const pc::ipx::RelayStatistics& statistics) {
    std::printf(
        "ipxrelay: %llu registrations, %llu relayed, dropped %llu malformed, %llu unregistered, "
        "%llu not allowed, %llu with slots full, %llu with the address's slots full, %llu to unknown "
        "stations; "
        "%llu expired, %llu unused expired, %llu came back\n",
        static_cast<unsigned long long>(statistics.registrations),
        static_cast<unsigned long long>(statistics.relayed),
        static_cast<unsigned long long>(statistics.droppedMalformed),
        static_cast<unsigned long long>(statistics.droppedUnregistered),
        static_cast<unsigned long long>(statistics.droppedNotAllowed),
        static_cast<unsigned long long>(statistics.droppedFull),
        static_cast<unsigned long long>(statistics.droppedAddressFull),
        static_cast<unsigned long long>(statistics.droppedUnknownTarget),
        static_cast<unsigned long long>(statistics.expired),
        static_cast<unsigned long long>(statistics.expiredUnused),
        static_cast<unsigned long long>(statistics.cameBack));
}

int serve(Arguments& arguments) {
    std::string error;
    pc::ipx::IpxCapture captureFile;
    pc::ipx::IpxCapture* capture = arguments.capture.empty() ? nullptr : &captureFile;
    if (capture && !capture->open(arguments.capture, error)) {
        std::fprintf(stderr, "ipxrelay: %s\n", error.c_str());
        return 1;
    }
    const auto address = pc::net::resolveAddress(arguments.bindAddress);
    pc::net::UdpSocket socket;
    if (!address) error = "cannot resolve " + arguments.bindAddress;
    if (!address || !socket.open(error) || !socket.bind(pc::net::Endpoint{*address, arguments.port}, error)) {
        std::fprintf(stderr, "ipxrelay: %s\n", error.c_str());
        return 1;
    }
    const pc::net::Endpoint local = socket.localEndpoint();
    settleAllowed(arguments, local.address);
    pc::ipx::RelayOptions options = arguments.relay;
    options.serverPort = local.port;
    pc::ipx::Relay relay(
        options,
        [&socket, capture](const pc::net::Endpoint& to, std::span<const std::uint8_t> datagram) {
            if (capture) capture->record(datagram, datagram.size());
            socket.sendTo(to, datagram);
        },
        [](const char* event, const pc::net::Endpoint& station) {
            std::printf("ipxrelay: %s %s\n", event, station.text().c_str());
            std::fflush(stdout);
        });
    std::printf("ipxrelay: listening on %s\n", local.text().c_str());
    std::printf("ipxrelay: taking stations from %s\n", pc::ipx::networksText(options.allowed).c_str());
    std::fflush(stdout);

    std::array<std::uint8_t, pc::ipx::kMaxReceivedPacket + 1> buffer;
    while (g_stopRequested == 0) {
        pc::net::Endpoint from;
        const auto size = socket.receiveFrom(buffer, from, kExpiryCheckMilliseconds);
        const auto now = pc::ipx::Relay::Clock::now();
        // A datagram longer than the buffer is handed on at the buffer's size, one byte
        // over the limit, so the relay refuses it as too long.
        if (size) relay.handle(from, std::span(buffer).first(std::min(*size, buffer.size())), now);
        relay.expire(now);
    }
    printStatistics(relay.statistics());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("ipxrelay %s\n", IPXRELAY_VERSION);
        return 0;
    }
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        printUsage();
        return 2;
    }
    installStopHandlers();
    return serve(arguments);
}
