// A stand-in game that only shows how it was started: one line per argument.
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

int printArguments(int argc, char** argv) {
    for (int index = 0; index < argc; ++index) dos::printf("argv[%d]=%s\n", index, argv[index]);
    return 0;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, printArguments); }
