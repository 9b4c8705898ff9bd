// Fuzzes how wirehop finds frames in the bytes that arrive on the serial line. The input is
// split into reads of fuzzer-chosen sizes, as a line delivers them, and PacketGet is polled
// after each, as the game polls. Beyond crashes it checks that every frame taken has a
// checksum that matches (computed here independently), is at most 72 data bytes long and was
// sent whole on the line; and that after any garbage a correct frame sent next is still found.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "machine/dos.hpp"
#include "wirehop/comm.hpp"
#include "wirehop/packet.hpp"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The frame checksum, written from the format rather than taken from the module under test.
std::uint16_t ReferenceChecksum(const Bytes& frame) {
    const std::uint32_t id =
        frame[2] | frame[3] << 8 | frame[4] << 16 | static_cast<std::uint32_t>(frame[5]) << 24;
    auto sum = static_cast<std::uint16_t>(id + frame[1]);
    for (std::size_t index = 0; index < frame[1]; index++) {
        const std::uint8_t byte = frame[PACKET_HEADER_LENGTH + index];
        sum =
            index % 2 == 1 ? static_cast<std::uint16_t>(sum + byte) : static_cast<std::uint16_t>(sum ^ byte);
    }
    return sum;
}

// A correct frame with no prefix byte after its first: once the reader reaches its start, no
// false prefix inside it can lead the reader astray.
Bytes SentinelFrame() {
    T_anyPacket frame{};
    frame.header.packetLength = 40;
    for (std::size_t index = 0; index < 40; index++)
        frame.packetData[index] = static_cast<T_byte8>('A' + index % 26);
    PacketFillHeader(&frame, 0x01020304);
    const auto* p_bytes = reinterpret_cast<const std::uint8_t*>(&frame);
    Bytes bytes(p_bytes, p_bytes + PACKET_HEADER_LENGTH + 40);
    fuzzing::require(std::count(bytes.begin(), bytes.end(), PACKET_PREFIX) == 1,
                     "the sentinel has one prefix");
    return bytes;
}

void Arrive(const std::uint8_t* p_bytes, std::size_t size) {
    CommSetActivePortN(0);
    CommSendData(p_bytes, static_cast<T_word16>(size));
    CommSetActivePortN(1);
}

bool Contains(const Bytes& stream, const Bytes& part) {
    return std::search(stream.begin(), stream.end(), part.begin(), part.end()) != stream.end();
}

// Polls until a poll neither takes a frame nor consumes a byte; checks every frame taken.
void TakeFrames(const Bytes& sent, std::vector<Bytes>& taken) {
    for (;;) {
        const T_word16 before = CommGetReadBufferLength();
        T_anyPacket frame{};
        const T_sword16 result = PacketGet(&frame);
        if (result == 0) {
            fuzzing::require(frame.header.packetLength <= LONG_PACKET_LENGTH,
                             "a frame within the length limit");
            const auto* p_bytes = reinterpret_cast<const std::uint8_t*>(&frame);
            const Bytes bytes(p_bytes, p_bytes + PACKET_HEADER_LENGTH + frame.header.packetLength);
            fuzzing::require(bytes[0] == PACKET_PREFIX, "a frame starts with the prefix");
            fuzzing::require(ReferenceChecksum(bytes) == frame.header.checksum, "a frame's checksum matches");
            fuzzing::require(PacketCheckFrame(&frame, PACKET_BUFFER_LENGTH) == TRUE,
                             "the game accepts a frame taken");
            fuzzing::require(Contains(sent, bytes), "a frame taken was sent whole");
            taken.push_back(bytes);
        } else if (CommGetReadBufferLength() == before) {
            return;
        }
    }
}

}  // namespace

// Opening the ports prints the defaults taken from config.ini.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::closeStreams(argc, argv, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const Bytes sentinel = [] {
        fuzzing::boot("packet_stream_fuzz");
        dos::FILE* p_config = dos::fopen("config.ini", "w");
        dos::fputs("[serial]\nbaud=9600\nioaddr=0x2F8\nirq=3\n", p_config);
        dos::fclose(p_config);
        char phone[COMM_PHONE_NUMBER_SIZE];
        fuzzing::require(CommReadConfigFile("single", phone) == 2, "the single-player pair opens");
        return SentinelFrame();
    }();
    for (const T_word16 port : {0, 1}) {
        CommSetActivePortN(port);
        CommClearPort();
    }

    FuzzedDataProvider provider(data, size);
    Bytes sent;
    std::vector<Bytes> taken;
    while (provider.remaining_bytes() > 0) {
        // Reads of at most 200 bytes: with what a poll leaves (less than a frame) they fit
        // the line's 1024-byte buffer, which would drop bytes beyond it.
        const Bytes read =
            provider.ConsumeBytes<std::uint8_t>(provider.ConsumeIntegralInRange<std::size_t>(1, 200));
        if (read.empty()) break;
        sent.insert(sent.end(), read.begin(), read.end());
        Arrive(read.data(), read.size());
        TakeFrames(sent, taken);
    }

    // Three sentinels: a false frame begun in the garbage swallows at most 79 bytes of them,
    // and the reader then finds the prefix of the third.
    taken.clear();
    for (int copy = 0; copy < 3; copy++) {
        sent.insert(sent.end(), sentinel.begin(), sentinel.end());
        Arrive(sentinel.data(), sentinel.size());
        TakeFrames(sent, taken);
    }
    fuzzing::require(std::find(taken.begin(), taken.end(), sentinel) != taken.end(),
                     "a correct frame after the garbage is found");
    return 0;
}
