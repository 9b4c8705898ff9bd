/*
 * Dispatches an IPX call on BX and translates between the program's registers and the station's
 * methods. The helper for a function decodes DX as a socket or ES:SI as a far pointer, checks the
 * pointer, then calls the station and puts the answer in registers, in the ECB or in program
 * memory. Nothing is remembered here between calls. A null station means the network was not
 * joined, so each path that needs one tests for it first, while the local target, tick and size
 * queries work without it.
 */
#include "machine/ipx/ipx_api.hpp"

#include <cstring>

#include "machine/core/memory_map.hpp"

namespace pc::ipx {
namespace {

enum Function : std::uint16_t {
    kOpenSocket = 0x00,
    kCloseSocket = 0x01,
    kGetLocalTarget = 0x02,
    kSendPacket = 0x03,
    kListenForPacket = 0x04,
    kScheduleEvent = 0x05,
    kCancelEvent = 0x06,
    kScheduleSpecialEvent = 0x07,
    kGetIntervalMarker = 0x08,
    kGetInternetworkAddress = 0x09,
    kRelinquishControl = 0x0A,
    kDisconnectFromTarget = 0x0B,
    kGetPacketSize = 0x0D,
    kGetMaxPacketSize = 0x1A,
};

constexpr std::uint16_t kClassicPacketSize = 1024;

// DX carries a socket number in network order: its high byte lies in DL.
std::uint16_t socketFromDx(Registers& registers) {
    return static_cast<std::uint16_t>(registers.dl() << 8 | registers.dh());
}

// Inverse of socketFromDx: socket 0x4002 leaves 0x40 in DL and 0x02 in DH, so DX as a whole reads
// 0x0240.
void socketToDx(Registers& registers, std::uint16_t socket) {
    registers.dl() = static_cast<std::uint8_t>(socket >> 8);
    registers.dh() = static_cast<std::uint8_t>(socket);
}

std::optional<Ecb> ecbAt(Registers& registers) { return Ecb::at(MK_FP(registers.es, registers.si)); }

void openSocket(Station* station, Registers& registers) {
    std::uint16_t socket = socketFromDx(registers);
    if (station == nullptr) {
        registers.al() = static_cast<std::uint8_t>(OpenResult::kTableFull);
        return;
    }
    registers.al() = static_cast<std::uint8_t>(station->openSocket(socket));
    // DX is written after the station call, so it carries whatever `socket` holds by then.
    socketToDx(registers, socket);
}

// ES:SI -> 12-byte target address (network, node, socket); ES:DI <- the node to send to.
// Every target is on this station's own network, so the node is its own immediate address.
void getLocalTarget(Registers& registers) {
    // The node fills bytes 4 to 9 of the target, after the 4-byte network and before the 2-byte
    // socket.
    constexpr std::size_t kNodeOffset = 4;
    const FarPtr target = MK_FP(registers.es, registers.si);
    const FarPtr immediate = MK_FP(registers.es, registers.di);
    if (fitsInMemory(target, 12) && fitsInMemory(immediate, 6))
        std::memcpy(hostPointer(immediate), static_cast<std::uint8_t*>(hostPointer(target)) + kNodeOffset, 6);
    registers.al() = 0x00;
    registers.cx = 1;
}

void sendPacket(Station* station, Registers& registers) {
    const auto ecb = ecbAt(registers);
    // Without a readable ECB there is no place to report a result, so the call ends silently.
    if (!ecb) return;
    if (station == nullptr) {
        // Completing the ECB also clears its in-use flag, so a program polling that flag stops
        // waiting and finds the failure code.
        ecb->complete(kCompletionFailed);
        return;
    }
    station->send(*ecb);
}

void listenForPacket(Station* station, Registers& registers) {
    const auto ecb = ecbAt(registers);
    // Failure is set first, so a bad pointer, a missing station and a rejected listen all answer
    // FFh; only an accepted listen changes it to 0.
    registers.al() = 0xFF;
    if (!ecb) return;
    if (station == nullptr) {
        ecb->refuse(kCompletionFailed);
        return;
    }
    if (station->listen(*ecb)) registers.al() = 0x00;
}

void scheduleEvent(Station* station, Registers& registers) {
    const auto ecb = ecbAt(registers);
    if (ecb && station != nullptr) station->scheduleEvent(*ecb, registers.ax);
}

void cancelEvent(Station* station, Registers& registers) {
    const auto ecb = ecbAt(registers);
    // The tests run left to right, so neither an empty ECB nor a null station is ever
    // dereferenced.
    registers.al() = (ecb && station != nullptr && station->cancel(*ecb)) ? 0x00 : 0xFF;
}

// ES:SI <- network number (4 bytes) and node (6 bytes), both in network order.
void getInternetworkAddress(Station* station, Registers& registers) {
    const FarPtr target = MK_FP(registers.es, registers.si);
    if (!fitsInMemory(target, 10)) return;
    auto* bytes = static_cast<std::uint8_t*>(hostPointer(target));
    // With no station the program still gets a successful answer, holding the default network and
    // node values.
    const NetworkNumber network = station ? station->network() : NetworkNumber{};
    const NodeAddress node = station ? station->node() : NodeAddress{};
    std::memcpy(bytes, network.data(), network.size());
    std::memcpy(bytes + network.size(), node.data(), node.size());
    registers.al() = 0x00;
}

}  // namespace

void callFunction(Station* station, Registers& registers) {
    // The whole of BX is compared, so a nonzero BH matches no case and leaves the registers as
    // they were.
    switch (registers.bx) {
        case kOpenSocket: openSocket(station, registers); break;
        case kCloseSocket:
            if (station != nullptr) station->closeSocket(socketFromDx(registers));
            break;
        case kGetLocalTarget: getLocalTarget(registers); break;
        case kSendPacket: sendPacket(station, registers); break;
        case kListenForPacket: listenForPacket(station, registers); break;
        case kScheduleEvent:
        case kScheduleSpecialEvent: scheduleEvent(station, registers); break;
        case kCancelEvent: cancelEvent(station, registers); break;
        // AX takes 16 bits of the tick count, so the marker wraps after 65536 ticks, about an hour
        // at 18.2 ticks a second.
        case kGetIntervalMarker: registers.ax = peek(map::kBiosDataSegment, map::kBiosTickCount); break;
        case kGetInternetworkAddress: getInternetworkAddress(station, registers); break;
        case kRelinquishControl: idle(); break;
        case kDisconnectFromTarget: break;
        case kGetPacketSize:
            registers.ax = kClassicPacketSize;
            registers.cx = 0;
            break;
        case kGetMaxPacketSize:
            registers.ax = kMaxReceivedPacket;
            registers.cx = 0;
            break;
        default: break;
    }
}

}  // namespace pc::ipx
