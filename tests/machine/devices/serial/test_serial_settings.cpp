// The [comN] and [modem] sections of machine.conf: values, defaults, and what a value that
// cannot be used leaves behind.
#include <gtest/gtest.h>

#include "machine/devices/serial/serial_settings.hpp"

namespace {

using namespace pc::serial;

// A refused text gives back an empty optional, so refused rows carry only placeholders in their
// remaining columns. The rows in mixed case show that keywords are matched without regard to case.
TEST(SerialConf, LineValues) {
    struct Case {
        const char* text;
        bool valid;
        LineKind kind;
        const char* host;
        std::uint16_t port;
        bool dosbox;
    };
    const Case cases[] = {
        {"none", true, LineKind::kNone, "127.0.0.1", 0, false},
        {"listen 2323", true, LineKind::kListen, "127.0.0.1", 2323, false},
        {"listen 0.0.0.0:2323 dosbox", true, LineKind::kListen, "0.0.0.0", 2323, true},
        {"connect localhost:7000", true, LineKind::kConnect, "localhost", 7000, false},
        {"CONNECT 10.0.0.2:23 DOSBox", true, LineKind::kConnect, "10.0.0.2", 23, true},
        {"pty", true, LineKind::kPty, "127.0.0.1", 0, false},
        {"modem", true, LineKind::kModem, "127.0.0.1", 0, false},
        {"connect 7000", false, {}, "", 0, false},  // a peer needs a host
        {"listen 70000", false, {}, "", 0, false},
        {"listen 2323 telnet", false, {}, "", 0, false},
        {"listen", false, {}, "", 0, false},
        {"pty /dev/pts/1", false, {}, "", 0, false},
        {"device", false, {}, "", 0, false},
        {"serial", false, {}, "", 0, false},
    };
    for (const Case& c : cases) {
        const auto line = parseLine(c.text);
        // The assertion ends the test on a mismatch, because the checks below dereference the
        // optional.
        ASSERT_EQ(line.has_value(), c.valid) << c.text;
        if (!c.valid) continue;
        EXPECT_EQ(line->kind, c.kind) << c.text;
        EXPECT_EQ(line->host, c.host) << c.text;
        EXPECT_EQ(line->port, c.port) << c.text;
        EXPECT_EQ(line->dosbox, c.dosbox) << c.text;
    }
    // A device line is checked apart from the table, which has no column for the path.
    const auto device = parseLine("device /dev/ttyUSB0");
    ASSERT_TRUE(device);
    EXPECT_EQ(device->path, "/dev/ttyUSB0");
}

TEST(SerialConf, DefaultsPerPortWithNoFile) {
    const auto conf = pc::conf::MachineConf::parse("");
    std::vector<std::string> problems;
    for (int number = 1; number <= 4; ++number) {
        const PortSettings port = readPortSettings(conf, number, problems);
        // Ports 1 and 3 get IRQ 4, ports 2 and 4 get IRQ 3, so the default depends on the port
        // number alone when the text is empty.
        EXPECT_EQ(port.irq, number % 2 == 1 ? 4 : 3);
        EXPECT_EQ(port.chip, ChipKind::k16550A);
        EXPECT_EQ(port.line.kind, LineKind::kNone);
        EXPECT_TRUE(port.paced);
    }
    EXPECT_TRUE(problems.empty());
}

TEST(SerialConf, UnusableValuesKeepTheirDefaultsAndAreReported) {
    // Each [com2] value differs from that port's default (8250 against 16550A, IRQ 5 against 3),
    // so the checks cannot pass on defaults. The sections stand out of order, which shows they are
    // found by name.
    const auto conf = pc::conf::MachineConf::parse(
        "[com2]\nuart = 8250\nirq = 5\npace = off\nline = listen 2323\n"
        "[com1]\nuart = 16551\nirq = 9\npace = maybe\nline = connect nowhere\n");
    std::vector<std::string> problems;
    const PortSettings good = readPortSettings(conf, 2, problems);
    EXPECT_EQ(good.chip, ChipKind::k8250);
    EXPECT_EQ(good.irq, 5);
    EXPECT_FALSE(good.paced);
    EXPECT_EQ(good.line.kind, LineKind::kListen);
    EXPECT_TRUE(problems.empty());

    // The list is still empty here, so all four problems counted below come from [com1]: uart,
    // irq, pace and line, one for each refused key.
    const PortSettings bad = readPortSettings(conf, 1, problems);
    EXPECT_EQ(bad.chip, ChipKind::k16550A);
    EXPECT_EQ(bad.irq, 4);
    EXPECT_TRUE(bad.paced);
    EXPECT_EQ(bad.line.kind, LineKind::kNone);
    ASSERT_EQ(problems.size(), 4u);
    EXPECT_EQ(problems[0],
              "machine.conf: [com1] uart = 16551: expected 16550A, 16550 or 8250; the port keeps a 16550A");
}

// A refused value is shown as the other machine.conf messages show one: cut, and without
// the control characters that would garble the terminal the message goes to.
TEST(SerialConf, ARefusedValueIsShownCutAndPlain) {
    const std::string longValue(200, 'x');
    const auto conf = pc::conf::MachineConf::parse("[com1]\nuart = \x1b[2J" + longValue +
                                                   "\nline = \x1b]0;x\x07\n"
                                                   "[modem]\nlisten = " +
                                                   longValue + "\nphonebook = 1=\x1b" + longValue + "\n");
    std::vector<std::string> problems;
    // Only the messages matter, so the returned settings are dropped. The two calls append to one
    // list: uart and line first, then listen and the phonebook entry.
    readPortSettings(conf, 1, problems);
    readModemSettings(conf, problems);
    ASSERT_EQ(problems.size(), 4u);
    // The escape character becomes one '?', so "?[2J" takes 4 of the 60 characters a value may
    // show. That leaves 56 of the 200 x's before the dots.
    EXPECT_EQ(problems[0], "machine.conf: [com1] uart = ?[2J" + longValue.substr(0, 56) +
                               "...: expected 16550A, 16550 or 8250; the port keeps a 16550A");
    EXPECT_EQ(problems[1].substr(0, 36), "machine.conf: [com1] line = ?]0;x?: ");
    // The prefix "machine.conf: [modem] listen = " is 31 characters, the cut value 60 and "...: "
    // 5, which makes the 96 compared here.
    EXPECT_EQ(problems[2].substr(0, 96),
              "machine.conf: [modem] listen = " + longValue.substr(0, 60) + "...: ");
    EXPECT_EQ(problems[3].substr(0, 40), "machine.conf: [modem] phonebook entry 1=");
    for (const std::string& problem : problems) {
        EXPECT_LT(problem.size(), 200u) << problem;
        EXPECT_EQ(problem.find_first_of("\x1b\x07"), std::string::npos) << problem;
    }
}

TEST(SerialConf, ModemListenAndPhonebook) {
    std::vector<std::string> problems;
    // Blanks around the comma and the equals sign are dropped. "bad" has no equals sign and "1=x"
    // names no port; each adds one problem, and the two good entries are kept.
    const auto conf = pc::conf::MachineConf::parse(
        "[modem]\nlisten = 2323\nphonebook = 5551234=127.0.0.1:2323, 5559876 = localhost:2324, bad, 1=x\n");
    const ModemSettings modem = readModemSettings(conf, problems);
    EXPECT_EQ(modem.listenPort, 2323);
    EXPECT_EQ(modem.phonebook.size(), 2u);
    EXPECT_EQ(modem.phonebook.at("5551234"), "127.0.0.1:2323");
    EXPECT_EQ(modem.phonebook.at("5559876"), "localhost:2324");
    EXPECT_EQ(problems.size(), 2u);

    EXPECT_EQ(modem.listenAddress, "127.0.0.1") << "only this host calls, unless an address is given";

    // The two phonebook problems must go first, or the check for an empty list below would fail.
    problems.clear();
    const auto none = readModemSettings(pc::conf::MachineConf::parse("[modem]\nlisten = none\n"), problems);
    EXPECT_FALSE(none.listenPort);
    EXPECT_TRUE(problems.empty());

    const auto open =
        readModemSettings(pc::conf::MachineConf::parse("[modem]\nlisten = 0.0.0.0:2400\n"), problems);
    EXPECT_EQ(open.listenPort, 2400);
    EXPECT_EQ(open.listenAddress, "0.0.0.0");
    const auto bad = readModemSettings(pc::conf::MachineConf::parse("[modem]\nlisten = :2400\n"), problems);
    EXPECT_FALSE(bad.listenPort);
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_EQ(
        problems[0],
        "machine.conf: [modem] listen = :2400: expected [ADDRESS:]PORT or none; the modem takes no calls");
}

}  // namespace
