// An IPX station for the end-to-end tests: a DOS program that uses the machine's IPX service
// as a game's driver would (detection, socket 0x869C, posted listens, broadcasts).
//
//   ipx_station listen COUNT SECONDS   prints "got TEXT" per packet; writes the file "ready"
//                                      (holding its node address) once its listens are posted;
//                                      exit 0 once COUNT packets came, 1 at the time limit
//   ipx_station send TEXT              broadcasts TEXT once and prints "sent"
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/dos.hpp"
#include "machine/ipx/ipx_ecb.hpp"
#include "machine/pc.hpp"

namespace {

using pc::ipx::EcbFragment;
using pc::ipx::EcbHeader;

constexpr std::uint16_t kSocket = 0x869C;
// Listens posted at once: while one packet is being printed, others can still land in the
// remaining buffers.
constexpr std::size_t kListens = 8;
constexpr std::size_t kHeaderSize = 30;

// The unit handed to the driver. The ECB holds a far pointer to this same record's packet, so a
// record must stay where it is while its ECB is in use.
struct Record {
    EcbHeader ecb;
    EcbFragment fragment;
    std::uint8_t packet[600];
};

// The first eight records are for listening and the last, at index kListens, is for sending.
pc::Conventional<std::array<Record, kListens + 1>> records;
pc::Conventional<std::array<std::uint8_t, 10>> address;

// BX selects the IPX function and ES:SI points at its block, so the block has to have a
// segment:offset address.
void callIpx(std::uint16_t function, void* block) {
    pc::Registers registers;
    registers.bx = function;
    const pc::FarPtr pointer = pc::toFar(block);
    registers.es = pointer.segment;
    registers.si = pointer.offset;
    pc::int86(0x7A, registers);
}

bool startIpx() {
    pc::Registers registers;
    registers.ax = 0x7A00;
    pc::int86(0x2F, registers);
    if (registers.al() != 0xFF) {
        dos::printf("IPX not detected\n");
        return false;
    }
    registers = {};
    // IPX takes the socket with its high byte first, so the halves are swapped: 0x869C goes into
    // DX as 0x9C86.
    registers.dx = static_cast<std::uint16_t>((kSocket & 0xFF) << 8 | kSocket >> 8);
    pc::int86(0x7A, registers);
    callIpx(0x09, address->data());
    return true;
}

// Wipes the whole record, packet included, so it must not run on one whose ECB is still posted.
// For a listen, size is the buffer's capacity; for a send, it is the exact packet length.
void prepare(Record& record, std::uint16_t size) {
    record = Record{};
    record.ecb.socket[0] = kSocket >> 8;
    record.ecb.socket[1] = kSocket & 0xFF;
    record.ecb.fragmentCount = 1;
    record.fragment = EcbFragment{pc::toFar(record.packet), size};
}

void writeReadyFile() {
    char node[13];
    // The first four bytes of the address are the network number, so the node starts at index 4.
    // Each write's terminator is overwritten by the next pair of digits, and the last one lands in
    // node[12].
    for (int i = 0; i < 6; ++i) std::snprintf(node + 2 * i, 3, "%02x", (*address)[4 + i]);
    if (dos::FILE* ready = dos::fopen("ready", "w")) {
        dos::fprintf(ready, "%s\n", node);
        dos::fclose(ready);
    }
}

int listen(int count, int seconds) {
    for (std::size_t i = 0; i < kListens; ++i) {
        prepare((*records)[i], sizeof(Record::packet));
        callIpx(0x04, &(*records)[i]);
    }
    writeReadyFile();
    // DOS clock ticks come about 18.2 times a second, so 10 seconds give 182 ticks.
    const long limit = dos::clock() + static_cast<long>(seconds * 18.2);
    int received = 0;
    // A count of 0 means listening until the time limit, which then counts as success.
    while (dos::clock() < limit && (count == 0 || received < count)) {
        for (std::size_t i = 0; i < kListens; ++i) {
            Record& record = (*records)[i];
            // The acquire load keeps the packet reads below from happening before the driver's
            // release of the ECB is seen.
            if (std::atomic_ref<std::uint8_t>(record.ecb.inUse).load(std::memory_order_acquire) != 0)
                continue;
            // The length field is big-endian and includes the 30-byte header: 00 23 is 35, which
            // leaves 5 characters of text.
            const std::size_t length = static_cast<std::size_t>(record.packet[2] << 8 | record.packet[3]);
            const std::string text(reinterpret_cast<char*>(record.packet) + kHeaderSize,
                                   length - kHeaderSize);
            dos::printf("got %s\n", text.c_str());
            ++received;
            // Reposted only after the text is copied out, because the driver may then fill the
            // buffer again. The socket and fragment set by prepare are reused.
            callIpx(0x04, &record);
        }
        pc::idle();
    }
    return count == 0 || received >= count ? 0 : 1;
}

int send(const char* text) {
    Record& record = (*records)[kListens];
    const std::size_t length = std::strlen(text);
    prepare(record, static_cast<std::uint16_t>(kHeaderSize + length));
    std::memset(record.ecb.immediateAddress, 0xFF, 6);
    // The broadcast node goes in twice: the ECB's immediate address directs the frame on the local
    // network, while this field is the destination in the IPX header.
    std::memset(record.packet + 0x0A, 0xFF, 6);
    record.packet[0x10] = kSocket >> 8;
    record.packet[0x11] = kSocket & 0xFF;
    std::memcpy(record.packet + kHeaderSize, text, length);
    callIpx(0x03, &record);
    while (std::atomic_ref<std::uint8_t>(record.ecb.inUse).load(std::memory_order_acquire) != 0) pc::idle();
    dos::printf("sent\n");
    // The completion code becomes the exit code, and 0 means the packet was sent.
    return record.ecb.completionCode;
}

int stationMain(int argc, char** argv) {
    if (!startIpx()) return 2;
    if (argc == 4 && std::strcmp(argv[1], "listen") == 0)
        return listen(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 3 && std::strcmp(argv[1], "send") == 0) return send(argv[2]);
    dos::printf("usage: ipx_station listen COUNT SECONDS | send TEXT\n");
    return 100;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, stationMain); }
