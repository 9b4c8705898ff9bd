// The port layer over real devices: the UART ports that the connection words open, and the
// BIOS serial services' port kinds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/pc.hpp"
#include "tests/support/scratch.hpp"
#include "tests/wirehop/scripted_uart.hpp"
#include "wirehop/comm.hpp"
#include "wirehop/uart.hpp"

namespace {

using testsupport::ScriptedUart;

struct WordCase {
    const char* p_word;
    T_word16 connectionType;
};

TEST(CommUartPorts, TheLineWordsOpenTheUartAtTheConfiguredPlaceAndRate) {
    const WordCase cases[] = {
        {"directmaster", COMM_CONNECTION_DIRECT_MASTER},
        {"DirectSlave", COMM_CONNECTION_DIRECT_SLAVE},
        {"DIAL", COMM_CONNECTION_DIAL},
        {"answer", COMM_CONNECTION_ANSWER},
    };
    for (const WordCase& testCase : cases) {
        testsupport::ScratchDirectory scratch;
        testsupport::writeFile("config.ini", "[serial]\nbaud = 57600\nioaddr = 0x3E8\nirq = 5\n");
        ScriptedUart chip(0x3E8, 5, 0xC0);
        char phone[COMM_PHONE_NUMBER_SIZE];
        testing::internal::CaptureStdout();
        EXPECT_EQ(CommReadConfigFile(testCase.p_word, phone), 1) << testCase.p_word;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(CommGetConnectionType(), testCase.connectionType) << testCase.p_word;
        EXPECT_FALSE(CommCheckClientAndServerExist());

        // Then the chip runs at 57,600 bit/s, 8N1, with DTR, RTS and OUT2
        EXPECT_EQ(chip.divisor(), 2);
        EXPECT_EQ(chip.lcr(), 0x03);
        EXPECT_EQ(chip.mcr(), 0x0B);
        CommSetActivePortN(0);
        EXPECT_EQ(ComGetPortType(), COMM_TYPE_UART);

        // And bytes go both ways through the port
        CommSendData(reinterpret_cast<const T_byte8*>("AT\r"), 3);
        EXPECT_EQ(chip.sent, (std::vector<std::uint8_t>{'A', 'T', '\r'}));
        chip.arrive({'O', 'K'});
        EXPECT_EQ(CommGetReadBufferLength(), 2);
        EXPECT_EQ(CommReadByte(), 'O');

        CommCloseAll();
        EXPECT_EQ(G_uart.installed, 0);
        G_connectionType = COMM_CONNECTION_SINGLE;
    }
}

TEST(CommUartPorts, ARefusedInstallOpensNoPortAndSaysWhichSettingsFailed) {
    testsupport::ScratchDirectory scratch;
    testsupport::writeFile("config.ini", "[serial]\nbaud = 9600\nioaddr = 0x3F8\nirq = 9\n");
    ScriptedUart chip(0x3F8, 4, 0xC0);
    char phone[COMM_PHONE_NUMBER_SIZE];
    testing::internal::CaptureStdout();
    EXPECT_EQ(CommReadConfigFile("directmaster", phone), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot open the serial port at ioaddr 0x3F8, irq 9 (the irq must be 1 to 7).\n");
    EXPECT_TRUE(chip.writes.empty());
    G_connectionType = COMM_CONNECTION_SINGLE;
}

// The [serial] settings of a word that opens a port: the values taken, the defaults that go
// together (an address with its IRQ), and the values refused before any chip is touched.
// What the driver says of an address that is no COM port's.
std::string refusedAddress(const std::string& address) {
    return "Cannot open the serial port at ioaddr " + address +
           " (the address must be a COM port's: 0x3F8, 0x2F8, 0x3E8 or 0x2E8).\n";
}

TEST(CommUartPorts, SerialSettingsAreTakenWhenAPortCanUseThemAndRefusedOtherwise) {
    constexpr T_word16 REFUSED = 0;
    struct {
        const char* p_serial;  // the lines of [serial]
        T_word16 ioaddr;       // REFUSED: no port is opened
        T_word16 irq;
        T_word16 baud;
        std::string output;
    } const cases[] = {
        {"baud = 57600\nioaddr = 0x3E8\nirq = 5\n", 0x3E8, 5, BAUD_RATE_57600, ""},
        {"baud = 19200 \nioaddr = 0x2e8\nirq = 3\n", 0x2E8, 3, BAUD_RATE_19200, ""},
        {"baud = 0\nioaddr = 0x3F8\nirq = 4\n", 0x3F8, 4, BAUD_RATE_2400, ""},
        // Missing settings take the defaults together: an address with its own IRQ
        {"baud = 9600\nioaddr = 0x3F8\n", 0x3F8, 4, BAUD_RATE_9600,
         "No serial settings in CONFIG.INI, using irq 4.\n"},
        {"baud = 9600\nirq = 3\n", 0x2F8, 3, BAUD_RATE_9600,
         "No serial settings in CONFIG.INI, using ioaddr 0x2F8.\n"},
        {"ioaddr = 0x0\n", 0x2F8, 3, BAUD_RATE_9600,
         "No serial settings in CONFIG.INI, using baud 9600, ioaddr 0x2F8, irq 3.\n"},
        // ... but never the default address with another IRQ
        {"baud = 9600\nioaddr = 0x0\nirq = 4\n", REFUSED, 0, 0,
         "Cannot open the serial port at irq 4 without an ioaddr (choose the port in SETUP).\n"},
        {"baud = 9600\nirq = 5\n", REFUSED, 0, 0,
         "Cannot open the serial port at irq 5 without an ioaddr (choose the port in SETUP).\n"},
        // Rates that are no number up to 57600, however they would have wrapped
        {"baud = 4294967296\nioaddr = 0x2F8\nirq = 3\n", REFUSED, 0, 0,
         "Cannot open the serial port at baud 4294967296 (the baud must be a number up to 57600).\n"},
        {"baud = 115200\nioaddr = 0x2F8\nirq = 3\n", REFUSED, 0, 0,
         "Cannot open the serial port at baud 115200 (the baud must be a number up to 57600).\n"},
        {"baud = fast\nioaddr = 0x2F8\nirq = 3\n", REFUSED, 0, 0,
         "Cannot open the serial port at baud fast (the baud must be a number up to 57600).\n"},
        {"baud = \nioaddr = 0x2F8\nirq = 3\n", REFUSED, 0, 0,
         "Cannot open the serial port at baud (empty) (the baud must be a number up to 57600).\n"},
        {"baud = 9600 bits\nioaddr = 0x2F8\nirq = 3\n", REFUSED, 0, 0,
         "Cannot open the serial port at baud 9600 bits (the baud must be a number up to 57600).\n"},
        // Addresses that are no COM port's: the 8259's, the 8042's, one that wrapped to COM2's
        {"baud = 9600\nioaddr = 0x20\nirq = 3\n", REFUSED, 0, 0, refusedAddress("0x20")},
        {"baud = 9600\nioaddr = 0x60\nirq = 3\n", REFUSED, 0, 0, refusedAddress("0x60")},
        {"baud = 9600\nioaddr = 0x100002F8\nirq = 3\n", REFUSED, 0, 0, refusedAddress("0x100002F8")},
        {"baud = 9600\nioaddr = 2F8\nirq = 3\n", REFUSED, 0, 0, refusedAddress("2F8")},
        // IRQs outside 1-7, however they would have wrapped
        {"baud = 9600\nioaddr = 0x3F8\nirq = 65539\n", REFUSED, 0, 0,
         "Cannot open the serial port at ioaddr 0x3F8, irq 65539 (the irq must be 1 to 7).\n"},
        {"baud = 9600\nioaddr = 0x3F8\nirq = 0\n", REFUSED, 0, 0,
         "Cannot open the serial port at ioaddr 0x3F8, irq 0 (the irq must be 1 to 7).\n"},
        {"baud = 9600\nioaddr = 0x3F8\nirq = 16\n", REFUSED, 0, 0,
         "Cannot open the serial port at ioaddr 0x3F8, irq 16 (the irq must be 1 to 7).\n"},
        {"baud = 9600\nioaddr = 0x3F8\nirq = four\n", REFUSED, 0, 0,
         "Cannot open the serial port at ioaddr 0x3F8, irq four (the irq must be 1 to 7).\n"},
        // Every refused value is named; a value's control characters are not printed as they are
        {"baud = \x1b]0;t\x07\nioaddr = 0x3F8\nirq = 99\n", REFUSED, 0, 0,
         "Cannot open the serial port at baud ?]0;t? (the baud must be a number up to 57600).\n"
         "Cannot open the serial port at ioaddr 0x3F8, irq 99 (the irq must be 1 to 7).\n"},
    };
    for (const auto& testCase : cases) {
        testsupport::ScratchDirectory scratch;
        testsupport::writeFile("config.ini", std::string("[serial]\n") + testCase.p_serial);
        ScriptedUart chip(testCase.ioaddr == REFUSED ? 0x2F8 : testCase.ioaddr,
                          testCase.ioaddr == REFUSED ? 3 : testCase.irq, 0xC0);
        char phone[COMM_PHONE_NUMBER_SIZE];
        testing::internal::CaptureStdout();
        const T_word16 ports = CommReadConfigFile("directmaster", phone);
        const std::string installed =
            "UART type is 16650\nInstalling interrupt\n";  // the UART driver's lines
        EXPECT_EQ(testing::internal::GetCapturedStdout(),
                  testCase.output + (testCase.ioaddr == REFUSED ? std::string() : installed))
            << testCase.p_serial;
        if (testCase.ioaddr == REFUSED) {
            EXPECT_EQ(ports, 0) << testCase.p_serial;
            EXPECT_EQ(G_uart.installed, 0) << testCase.p_serial;
            EXPECT_TRUE(chip.writes.empty()) << testCase.p_serial;
        } else {
            ASSERT_EQ(ports, 1) << testCase.p_serial;
            EXPECT_EQ(G_ports[0]->addressOrComNum, testCase.ioaddr) << testCase.p_serial;
            EXPECT_EQ(G_ports[0]->irq, testCase.irq) << testCase.p_serial;
            EXPECT_EQ(G_ports[0]->baud, testCase.baud) << testCase.p_serial;
        }
        CommCloseAll();
        G_connectionType = COMM_CONNECTION_SINGLE;
    }
}

// A stand-in for the BIOS serial services: records the calls and answers from a script.
std::vector<pc::Registers> g_biosCalls;
void biosSerial(pc::Registers& registers) {
    g_biosCalls.push_back(registers);
    switch (registers.ah()) {
        case 0x02:
            registers.ax = 0x0041;  // 'A', no error
            break;
        case 0x0A: registers.ax = 7; break;
        case 0x1B: registers.bx = 100; break;
        case 0x12: registers.ax = 60; break;
        default: registers.ah() = 0x60; break;
    }
}

TEST(CommBiosPorts, TheBiosKindsSpeakToTheSerialServices) {
    pc::setvect(0x14, biosSerial);
    const T_commPort port = CommOpenPort(COMM_TYPE_BIOS_B, 2, 0, BAUD_RATE_19200);
    ASSERT_NE(port, COMM_PORT_BAD);
    ASSERT_EQ(g_biosCalls.size(), 1u);
    pc::Registers init = g_biosCalls[0];
    EXPECT_EQ(init.ah(), 0x04);
    EXPECT_EQ(init.cl(), 8);
    EXPECT_EQ(init.ch(), 3);
    EXPECT_EQ(init.dx, 1);

    CommSetActivePort(port);
    CommSendByte('x');
    EXPECT_EQ(g_biosCalls.back().ah(), 0x01);
    EXPECT_EQ(g_biosCalls.back().al(), 'x');
    EXPECT_EQ(CommReadByte(), 'A');
    EXPECT_EQ(CommGetReadBufferLength(), 7);
    EXPECT_EQ(CommGetSendBufferLength(), 40);
    CommClosePort(port);
}

TEST(CommBiosPortsDeathTest, AFailedInitialiseStops) {
    pc::setvect(0x14, [](pc::Registers& registers) { registers.ah() = 0xFF; });
    EXPECT_EXIT(CommOpenPort(COMM_TYPE_BIOS_A, 1, 0, BAUD_RATE_2400), testing::ExitedWithCode(3),
                "Failure: r.h.ah != 0xFF \\(FILE: COMM");
}

}  // namespace
