// Shared by the IPX tests: a station of this test program on its own loopback multicast
// port, ECBs in conventional memory, and a raw second station to talk to it.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "machine/core/machine_conf.hpp"
#include "machine/ipx/ipx_backend.hpp"
#include "machine/ipx/ipx_ecb.hpp"
#include "machine/ipx/ipx_service.hpp"
#include "machine/ipx/ipx_settings.hpp"
#include "machine/net/udp.hpp"
#include "machine/pc.hpp"
#include "tests/support/network.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"

namespace testsupport {

using namespace pc::ipx;
using namespace pc::net;

// An ECB with one fragment over its own packet buffer, in conventional memory.
struct TestEcb {
    EcbHeader header;
    EcbFragment fragments[2];
    std::uint8_t packet[1500];
};

// The program's data block is small and never given back, so the tests of a program share
// a few ECBs in it: each test takes them from the first again (see reuseEcbs).
inline constexpr std::size_t kTestEcbs = 4;
inline std::size_t g_ecbsTaken = 0;

// Called as a test starts, when no ECB of an earlier test is in use any more.
inline void reuseEcbs() { g_ecbsTaken = 0; }

inline TestEcb& newEcb(std::uint16_t socket, std::uint16_t fragmentSize = 600) {
    static pc::Conventional<std::array<TestEcb, kTestEcbs>> pool;
    if (g_ecbsTaken == kTestEcbs) {
        ADD_FAILURE() << "a test takes more than " << kTestEcbs << " ECBs";
        g_ecbsTaken = 0;
    }
    TestEcb* ecb = &(*pool)[g_ecbsTaken++];
    *ecb = TestEcb{};
    writeBigEndian16(ecb->header.socket, socket);
    ecb->header.fragmentCount = 1;
    ecb->fragments[0] = EcbFragment{pc::toFar(ecb->packet), fragmentSize};
    return *ecb;
}

inline pc::FarPtr farOf(const void* host) { return pc::toFar(host); }

inline bool waitUntilDone(const TestEcb& ecb, std::chrono::milliseconds limit = kWaitLimit) {
    return waitUntil(
        [&] {
            return std::atomic_ref<const std::uint8_t>(ecb.header.inUse).load(std::memory_order_acquire) ==
                   kInUseDone;
        },
        limit);
}

inline pc::Registers ipxCall(std::uint16_t function, const void* ecb = nullptr) {
    pc::Registers registers;
    registers.bx = function;
    if (ecb != nullptr) {
        const pc::FarPtr pointer = farOf(ecb);
        registers.es = pointer.segment;
        registers.si = pointer.offset;
    }
    pc::int86(0x7A, registers);
    return registers;
}

inline pc::Registers openSocket(std::uint16_t socket) {
    pc::Registers registers;
    registers.bx = 0x00;
    registers.dl() = static_cast<std::uint8_t>(socket >> 8);
    registers.dh() = static_cast<std::uint8_t>(socket);
    pc::int86(0x7A, registers);
    return registers;
}

inline std::vector<std::uint8_t> packetTo(const NodeAddress& destination, std::uint16_t socket,
                                          const NodeAddress& source, const std::string& data) {
    std::vector<std::uint8_t> packet(kHeaderSize + data.size());
    HeaderWriter header(packet.data());
    header.setChecksum(0xFFFF);
    header.setLength(static_cast<std::uint16_t>(packet.size()));
    header.setDestinationNode(destination);
    header.setDestinationSocket(socket);
    header.setSourceNode(source);
    header.setSourceSocket(socket);
    std::memcpy(packet.data() + kHeaderSize, data.data(), data.size());
    return packet;
}

// A test in a fresh directory whose machine.conf puts this program's station and a raw
// peer on a multicast port of their own.
class LanStationTest : public testing::Test {
protected:
    void SetUp() override {
        reuseEcbs();
        port_ = freeUdpPort();
        testsupport::writeFile("machine.conf",
                               "[ipx]\nbackend = lan\nport = " + std::to_string(port_) + "\n");
        pc::conf::reload();
        std::string error;
        const auto settings = readSettings(pc::conf::current(), error);
        ASSERT_TRUE(settings) << error;
        peer_ = makeLanBackend(*settings);
        ASSERT_TRUE(peer_->connect(error)) << error;
    }
    void TearDown() override { shutdown(); }

    NodeAddress stationNode() {
        auto* buffer = static_cast<std::uint8_t*>(pc::allocateStatic(10, 2));
        ipxCall(0x09, buffer);
        NodeAddress node;
        std::memcpy(node.data(), buffer + 4, node.size());
        return node;
    }

    // The next datagram the peer hears that is not its own.
    std::vector<std::uint8_t> peerReceive() {
        std::array<std::uint8_t, kMaxReceivedPacket + 1> buffer;
        std::vector<std::uint8_t> heard;
        testsupport::waitUntil(
            [&] {
                const auto size = peer_->receiveWithin(buffer, 100);
                if (!size || HeaderReader(buffer.data()).sourceNode() == peer_->node()) return false;
                heard.assign(buffer.begin(), buffer.begin() + *size);
                return true;
            },
            testsupport::kWaitLimit, [] {});
        return heard;
    }

    testsupport::ScratchDirectory scratch_;
    std::uint16_t port_ = 0;
    std::unique_ptr<Backend> peer_;
};

}  // namespace testsupport
