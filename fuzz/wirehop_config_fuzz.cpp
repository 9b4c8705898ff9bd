// Fuzzes how wirehop reads the [serial] section of config.ini (rate, port address, IRQ and
// the phone number) as it opens its ports; the single-player pair is opened, which reads
// every value but touches no chip. Beyond crashes it checks that the phone number is the
// stored one (cut to its buffer and ended there), that the rate is one of the driver's, and
// that closing the ports frees every block.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/inifile.hpp"
#include "common/memory.hpp"
#include "fuzz/fuzz_support.hpp"
#include "wirehop/comm.hpp"

// The driver says on standard output which defaults it took.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::closeStreams(argc, argv, 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool booted = (fuzzing::boot("wirehop_config_fuzz"), true);
    (void)booted;
    fuzzing::writeDosFile("config.ini", data, size);

    T_iniFile p_ini = INIFileOpen("config.ini");
    const char* p_stored = INIFileGet(p_ini, "serial", "phonenum");
    const std::string stored = p_stored != nullptr ? p_stored : "";
    INIFileClose("config.ini", p_ini);

    char phone[COMM_PHONE_NUMBER_SIZE + 1];
    std::memset(phone, 'x', sizeof phone);
    fuzzing::require(CommReadConfigFile("single", phone) == 2, "the single-player pair opens");
    fuzzing::require(phone[COMM_PHONE_NUMBER_SIZE] == 'x', "the phone number stays in its buffer");
    fuzzing::require(strnlen(phone, COMM_PHONE_NUMBER_SIZE) < COMM_PHONE_NUMBER_SIZE,
                     "the phone number is ended");
    fuzzing::require(stored.substr(0, COMM_PHONE_NUMBER_SIZE - 1) == phone,
                     "the phone number is the stored one");
    CommSetActivePortN(0);
    fuzzing::require(CommGetBaudRate() <= BAUD_RATE_UNKNOWN, "a rate the driver knows");
    CommCloseAll();
    fuzzing::require(MemGetSizeAllocated() == 0, "closing the ports frees every block");
    return 0;
}
