// Fuzzes lanhop's receive path: a receive record finished with any content, completion code
// and sequence number the input chooses, then GetPacket until it says there is nothing more.
// Beyond crashes it checks that nothing is written past the game's data area, that a packet
// handed to the game carries game bytes, and that every record is back with IPX afterwards
// (a record left finished but never taken would make the station deaf).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ditalk/ditalk.hpp"
#include "fuzz/fuzz_support.hpp"
#include "lanhop/ipx_transport.hpp"
#include "machine/pc.hpp"

namespace {

constexpr std::size_t kGuard = 64;
constexpr std::uint8_t kGuardByte = 0xA5;

// A UDP port of this run alone, so that no other station's traffic reaches the records.
int freePort() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    ::close(probe);
    return ntohs(address.sin_port);
}

void start() {
    std::FILE* conf = std::fopen("machine.conf", "w");
    if (conf == nullptr) std::abort();
    std::fprintf(conf, "[ipx]\nport = %d\n", freePort());
    std::fclose(conf);
    fuzzing::boot("ipx_transport_fuzz");
    if (!IPXStart()) std::abort();
}

T_byte8 inUse(const T_ipxRecord& record) {
    return std::atomic_ref<const T_byte8>(record.ecb.inUse).load(std::memory_order_acquire);
}

}  // namespace

// The transport reports what it drops on standard output.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::closeStreams(argc, argv, 1);
    return 0;
}

// Input: the record (1 to 9) and whether its length field is made to match, the completion
// code, then the record's buffer from the IPX header on (header, sequence number, data).
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool started = (start(), true);
    (void)started;
    if (size < 2) return 0;
    T_ipxRecord& record = IPXRecords()[1 + data[0] % (IPX_RECORD_COUNT - 1)];
    const std::size_t length = std::min<std::size_t>(size - 2, IPX_BUFFER_SIZE);
    std::memcpy(&record.header, data + 2, length);
    if (data[0] & 0x80) record.header.packetLength = SwapWord(static_cast<T_word16>(length));
    record.ecb.completionCode = data[1];
    std::atomic_ref<T_byte8>(record.ecb.inUse).store(0, std::memory_order_release);

    T_byte8 area[DIRECT_TALK_DATA_SIZE + kGuard];
    for (int call = 0; call < IPX_RECORD_COUNT; ++call) {
        std::memset(area, kGuardByte, sizeof area);
        if (!GetPacket(area)) break;
        if (SwapWord(record.header.packetLength) <= IPX_PACKET_OVERHEAD) std::abort();
    }
    for (std::size_t index = DIRECT_TALK_DATA_SIZE; index < sizeof area; ++index)
        if (area[index] != kGuardByte) std::abort();
    for (int index = 1; index < IPX_RECORD_COUNT; ++index)
        if (inUse(IPXRecords()[index]) == 0) std::abort();
    return 0;
}
