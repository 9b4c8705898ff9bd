// A game for the DirectTalk tests that looks at the block byte by byte, where questrun only
// uses it as a game must:
//   ditalk_test_game dump [arguments] HANDLE     prints its arguments and the block's bytes
//   ditalk_test_game command4 HANDLE             makes a call with command 4, reports changes
//   ditalk_test_game hand-over HANDLE            says "game pid=P", hands a frame over (command 0)
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "ditalk/ditalk.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr T_byte8 COMMAND_OUT_OF_RANGE = 4;
constexpr T_byte8 PACKET_READY_BEFORE = 0x55;

T_directTalkBlock* IBlockAt(const char* p_handleText) {
    return static_cast<T_directTalkBlock*>(pc::hostPointer(std::strtoul(p_handleText, nullptr, 16)));
}

int IDump(int argc, char** argv) {
    for (int index = 0; index < argc; index++) dos::printf("argv[%d]=%s\n", index, argv[index]);
    const auto* p_bytes = reinterpret_cast<const T_byte8*>(IBlockAt(argv[argc - 1]));
    dos::printf("block=");
    for (std::size_t index = 0; index < sizeof(T_directTalkBlock); index++)
        dos::printf("%02X", p_bytes[index]);
    dos::printf("\n");
    return 0;
}

// Fills the block's game-writable fields with a pattern, calls with command 4 and lists the
// offsets of every byte that the call changed.
int ICommandFour(const char* p_handleText) {
    T_directTalkBlock* p_block = IBlockAt(p_handleText);
    for (T_word16 index = 0; index < DIRECT_TALK_DATA_SIZE; index++)
        p_block->data[index] = static_cast<T_byte8>(index);
    p_block->length = 0x33;
    p_block->packetReady = PACKET_READY_BEFORE;
    p_block->command = COMMAND_OUT_OF_RANGE;
    T_directTalkBlock before;
    std::memcpy(&before, p_block, sizeof before);

    pc::Registers registers;
    pc::int86(p_block->vector, registers);

    const auto* p_old = reinterpret_cast<const T_byte8*>(&before);
    const auto* p_new = reinterpret_cast<const T_byte8*>(p_block);
    dos::printf("changed:");
    for (std::size_t offset = 0; offset < sizeof before; offset++) {
        if (p_old[offset] != p_new[offset])
            dos::printf(" %u=%02X", static_cast<unsigned>(offset), p_new[offset]);
    }
    dos::printf("\n");
    return 0;
}

// One call that hands a frame to the driver, announced first so that a test can end either
// side while the call is in progress.
int IHandOver(const char* p_handleText) {
    T_directTalkBlock* p_block = IBlockAt(p_handleText);
    dos::printf("game pid=%d\n", static_cast<int>(::getpid()));
    dos::fflush(dos::out());
    p_block->length = 1;
    p_block->data[0] = 0x42;
    p_block->command = DIRECT_TALK_COMMAND_RECV;
    pc::Registers registers;
    pc::int86(p_block->vector, registers);
    dos::printf("call returned\n");
    return 0;
}

int TestGameMain(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "dump") == 0) return IDump(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "command4") == 0) return ICommandFour(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "hand-over") == 0) return IHandOver(argv[2]);
    dos::printf("usage: ditalk_test_game dump|command4|hand-over ... HANDLE\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, TestGameMain); }
