// Fuzzes machine.conf: the file as read from disk (size and text checks), its parsing, and the
// IPX settings read from it. Beyond crashes it checks that a refused value is shown cut and
// without control characters, so a bad file cannot flood or garble the terminal.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/ipx/ipx_settings.hpp"

// A file that cannot be read as text is said on standard error, at thousands of inputs a
// second.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::closeStreams(argc, argv, 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::writeDosFile("machine.conf", data, size);
    pc::conf::reload();

    std::string error;
    pc::ipx::readSettings(pc::conf::current(), error);
    pc::ipx::ipxEnabled(pc::conf::current());
    // The message names a key, a value of at most 60 characters and what was expected.
    if (error.size() > 200) std::abort();
    for (const char c : error)
        if (std::iscntrl(static_cast<unsigned char>(c))) std::abort();
    return 0;
}
