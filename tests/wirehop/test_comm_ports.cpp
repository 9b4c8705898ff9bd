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

using wirehoptest::ScriptedUart;

struct WordCase {
    // Words are given in mixed case on purpose: "DIAL" and "directmaster" must both be recognised,
    // so the lookup may not depend on case.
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
        // Each pass gets its own directory, config file and chip, so nothing written for one word
        // can satisfy the next.
        testsupport::ScratchDirectory scratch;
        testsupport::writeFile("config.ini", "[serial]\nbaud = 57600\nioaddr = 0x3E8\nirq = 5\n");
        // The chip stands at the same address and irq as the config file names; a port opened
        // anywhere else would leave its registers unwritten.
        ScriptedUart chip(0x3E8, 5, 0xC0);
        char phone[COMM_PHONE_NUMBER_SIZE];
        testing::internal::CaptureStdout();
        EXPECT_EQ(CommReadConfigFile(testCase.p_word, phone), 1) << testCase.p_word;
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(CommGetConnectionType(), testCase.connectionType) << testCase.p_word;
        EXPECT_FALSE(CommCheckClientAndServerExist());

        // Then the chip runs at 57,600 bit/s, 8N1, with DTR, RTS and OUT2
        EXPECT_EQ(chip.divisor(), 2);
        // 0x03 also has bit 0x80 clear, so the divisor latch is closed again and data bytes do not
        // land in the divisor.
        EXPECT_EQ(chip.lcr(), 0x03);
        // DTR 0x01 + RTS 0x02 + OUT2 0x08 = 0x0B.
        EXPECT_EQ(chip.mcr(), 0x0B);
        CommSetActivePortN(0);
        EXPECT_EQ(ComGetPortType(), COMM_TYPE_UART);

        // And bytes go both ways through the port
        CommSendData(reinterpret_cast<const T_byte8*>("AT\r"), 3);
        EXPECT_EQ(chip.sent, (std::vector<std::uint8_t>{'A', 'T', '\r'}));
        chip.arrive({'O', 'K'});
        EXPECT_EQ(CommGetReadBufferLength(), 2);
        EXPECT_EQ(CommReadByte(), 'O');

        // The driver refuses a second install while one is in place, so the port has to be closed
        // before the next word opens it.
        CommCloseAll();
        EXPECT_EQ(G_uart.installed, 0);
        // The connection type is global to the program and would otherwise carry over into later
        // tests.
        G_connectionType = COMM_CONNECTION_SINGLE;
    }
}

TEST(CommUartPorts, ARefusedInstallOpensNoPortAndSaysWhichSettingsFailed) {
    testsupport::ScratchDirectory scratch;
    // The irq is the one bad setting here: 9 lies outside 1 to 7, while the address matches the
    // chip below.
    testsupport::writeFile("config.ini", "[serial]\nbaud = 9600\nioaddr = 0x3F8\nirq = 9\n");
    ScriptedUart chip(0x3F8, 4, 0xC0);
    char phone[COMM_PHONE_NUMBER_SIZE];
    testing::internal::CaptureStdout();
    EXPECT_EQ(CommReadConfigFile("directmaster", phone), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Cannot open the serial port at ioaddr 0x3F8, irq 9 (the irq must be 1 to 7).\n");
    // No register write at all means the irq was rejected before the chip was touched.
    EXPECT_TRUE(chip.writes.empty());
}

// A stand-in for the BIOS serial services: records the calls and answers from a script.
std::vector<pc::Registers> g_biosCalls;
void biosSerial(pc::Registers& registers) {
    // The registers are copied before the switch overwrites them, so the tests see what the caller
    // passed in.
    g_biosCalls.push_back(registers);
    switch (registers.ah()) {
        case 0x02:
            registers.ax = 0x0041;  // 'A', no error
            break;
        case 0x0A:
            registers.ax = 7;
            break;
        case 0x1B:
            registers.bx = 100;
            break;
        case 0x12:
            registers.ax = 60;
            break;
        default:
            // An answer other than 0xFF in ah counts as success when a port is initialised, and
            // 0x60 also serves the send call.
            registers.ah() = 0x60;
            break;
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
    // Port 2 of the open call goes out as 1, because the services count ports from zero.
    EXPECT_EQ(init.dx, 1);

    CommSetActivePort(port);
    CommSendByte('x');
    EXPECT_EQ(g_biosCalls.back().ah(), 0x01);
    EXPECT_EQ(g_biosCalls.back().al(), 'x');
    EXPECT_EQ(CommReadByte(), 'A');
    EXPECT_EQ(CommGetReadBufferLength(), 7);
    // 100 from call 0x1B less 60 from call 0x12 leaves 40 bytes waiting to be sent.
    EXPECT_EQ(CommGetSendBufferLength(), 40);
    CommClosePort(port);
}

TEST(CommBiosPortsDeathTest, AFailedInitialiseStops) {
    // 0xFF in ah is the failure answer. The stop runs in the child process of EXPECT_EXIT, so the
    // test program itself goes on.
    pc::setvect(0x14, [](pc::Registers& registers) { registers.ah() = 0xFF; });
    EXPECT_EXIT(CommOpenPort(COMM_TYPE_BIOS_A, 1, 0, BAUD_RATE_2400), testing::ExitedWithCode(3),
                "Failure: r.h.ah != 0xFF \\(FILE: COMM");
}

}  // namespace
