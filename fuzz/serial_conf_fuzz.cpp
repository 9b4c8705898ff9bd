// Fuzzes machine.conf's [com1]..[com4], [modem] and [display] sections as the machine reads
// them. Beyond crashes it checks that every setting taken is one the machine can use (an IRQ
// from 1 to 7, a port for a cable over TCP, phone book entries of HOST:PORT), and that each
// refusal is a clear message: one line, short, and without control characters, so that a bad
// file cannot flood or garble the terminal it is shown on.

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/devices/serial/serial_settings.hpp"
#include "machine/window/front_end_choice.hpp"

namespace {

void CheckMessage(const std::string& message) {
    fuzzing::require(message.size() <= 300, "a refusal is short");
    for (const char c : message)
        fuzzing::require(!std::iscntrl(static_cast<unsigned char>(c)), "a refusal is plain text");
}

void CheckLine(const pc::serial::LineSettings& line) {
    using pc::serial::LineKind;
    if (line.kind == LineKind::kConnect)
        fuzzing::require(line.port != 0 && !line.host.empty(), "a cable has a peer");
    if (line.kind == LineKind::kDevice) fuzzing::require(!line.path.empty(), "a device has a path");
}

}  // namespace

// A file that cannot be read as text is said on standard error, at thousands of inputs a
// second.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    fuzzing::closeStreams(argc, argv, 2);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzzing::writeDosFile("machine.conf", data, size);
    pc::conf::reload();
    const pc::conf::MachineConf& conf = pc::conf::current();

    std::vector<std::string> problems;
    for (int number = 1; number <= pc::serial::kPortCount; number++) {
        const pc::serial::PortSettings port = pc::serial::readPortSettings(conf, number, problems);
        fuzzing::require(port.irq >= 1 && port.irq <= 7, "a port's IRQ is one the machine has");
        CheckLine(port.line);
        if (const auto value = conf.find("com" + std::to_string(number), "line")) {
            if (const auto line = pc::serial::parseLine(*value)) CheckLine(*line);
        }
    }
    const pc::serial::ModemSettings modem = pc::serial::readModemSettings(conf, problems);
    if (modem.listenPort) fuzzing::require(*modem.listenPort != 0, "the modem listens on a port");
    for (const auto& [number, target] : modem.phonebook) {
        fuzzing::require(!number.empty(), "a phone book entry has a number");
        const auto colon = target.rfind(':');
        fuzzing::require(colon != std::string::npos && colon > 0 && target.substr(colon + 1) != "0",
                         "a phone book entry is HOST:PORT");
    }
    for (const std::string& problem : problems) CheckMessage(problem);
    fuzzing::require(problems.size() <= 5 + size / 2, "a refusal per setting or entry at most");

    const std::string frontEnd = conf.get("display", "frontend", "");
    for (const bool built : {false, true}) {
        for (const bool display : {false, true}) {
            const pc::window::Host host{display, !display, built};
            CheckMessage(pc::window::chooseFrontEnd(frontEnd, host).problem);
        }
    }
    return 0;
}
