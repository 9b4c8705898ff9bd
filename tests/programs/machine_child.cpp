// A small DOS program that the machine's tests start as a child: each mode does one thing
// the parent then checks (calls its parent's handler, hooks a vector and dies, overlays
// itself, takes memory and leaves it, ...).
#include <csignal>
#include <cstdlib>
#include <cstring>

#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

void doNothing(pc::Registers&) {}

// Base 0 accepts C notation: "0x60" gives 96, and "010" is octal and gives 8.
long number(const char* text) { return std::strtol(text, nullptr, 0); }

// The argument count is part of each match, so a known mode with the wrong number of arguments
// ends with 100, just as an unknown mode does.
int childMain(int argc, char** argv) {
    if (argc < 2) return 100;
    const char* mode = argv[1];
    if (std::strcmp(mode, "exit") == 0 && argc == 3) return static_cast<int>(number(argv[2]));
    if (std::strcmp(mode, "call") == 0 && argc == 4) {
        pc::Registers registers;
        registers.bx = static_cast<std::uint16_t>(number(argv[3]));
        pc::int86(static_cast<std::uint8_t>(number(argv[2])), registers);
        // Only AL is passed back, which keeps the handler's answer within the 0 to 255 of an exit
        // code.
        return registers.ax & 0xFF;
    }
    if (std::strcmp(mode, "hook-and-die") == 0 && argc == 3) {
        pc::setvect(static_cast<std::uint8_t>(number(argv[2])), doNothing);
        // SIGKILL cannot be caught, so no cleanup in this process can put the vector back.
        std::raise(SIGKILL);
    }
    if (std::strcmp(mode, "hook-and-return") == 0 && argc == 3) {
        pc::setvect(static_cast<std::uint8_t>(number(argv[2])), doNothing);
        return 0;
    }
    if (std::strcmp(mode, "hook-and-quick-exit") == 0 && argc == 3) {
        pc::setvect(static_cast<std::uint8_t>(number(argv[2])), doNothing);
        // Ends with 5 where the next mode ends with 6, so the parent can tell which way out was
        // taken.
        dos::quick_exit(5);
    }
    if (std::strcmp(mode, "hook-and-exit") == 0 && argc == 3) {
        pc::setvect(static_cast<std::uint8_t>(number(argv[2])), doNothing);
        dos::exit(6);
    }
    if (std::strcmp(mode, "hook-and-terminate") == 0 && argc == 3) {
        pc::setvect(static_cast<std::uint8_t>(number(argv[2])), doNothing);
        std::raise(SIGTERM);
    }
    if (std::strcmp(mode, "hook-and-overlay") == 0 && argc >= 4) {
        pc::setvect(static_cast<std::uint8_t>(number(argv[2])), doNothing);
        // The new program's argument list starts at its own path. A successful exec does not
        // return, so 101 means the overlay failed.
        dos::execv(argv[3], argv + 3);
        return 101;
    }
    if (std::strcmp(mode, "poke-and-overlay") == 0 && argc >= 5) {
        // The offset is within segment 0, where real-mode DOS keeps the interrupt vectors in the
        // first 1024 bytes.
        pc::pokeb(0, static_cast<std::uint16_t>(number(argv[2])), static_cast<std::uint8_t>(number(argv[3])));
        dos::execv(argv[4], argv + 4);
        return 101;
    }
    if (std::strcmp(mode, "peek") == 0 && argc == 3)
        return pc::peekb(0, static_cast<std::uint16_t>(number(argv[2])));
    // The block is deliberately not released before the return; 102 reports that the allocation
    // itself failed.
    if (std::strcmp(mode, "take-memory") == 0) return dos::farmalloc(4096) != nullptr ? 0 : 102;
    return 100;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, childMain); }
