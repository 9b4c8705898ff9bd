// The 8042 keyboard controller: status bits, one byte at a time through the output buffer
// with IRQ 1 per byte, a byte that reads the same twice, and the interface disabled and
// enabled by command.
#include <gtest/gtest.h>

#include <vector>

#include "machine/core/vectors.hpp"
#include "machine/devices/keyboard/i8042.hpp"
#include "machine/pc.hpp"
#include "machine/testing.hpp"

namespace {

using pc::keyboard::kDataPort;
using pc::keyboard::kDisableKeyboard;
using pc::keyboard::kEnableKeyboard;
using pc::keyboard::kInputBufferFull;
using pc::keyboard::kOutputBufferFull;
using pc::keyboard::kStatusPort;
constexpr std::uint8_t kKeyboardVector = pc::vec::kKeyboard;

std::vector<std::uint8_t> g_seen;
pc::FarPtr g_biosHandler;

// A program's own INT 9 handler: reads the byte, reads it again, ends the interrupt.
void recordingHandler(pc::Registers&) {
    const std::uint8_t first = pc::inp(kDataPort);
    EXPECT_EQ(pc::inp(kDataPort), first);
    g_seen.push_back(first);
    pc::outp(pc::pic::kCommandPort, pc::pic::kEndOfInterrupt);
}

// A handler that reads the byte and passes the interrupt on to the BIOS, which reads it
// again and ends the interrupt.
void chainingHandler(pc::Registers& registers) {
    g_seen.push_back(pc::inp(kDataPort));
    pc::chain(g_biosHandler, registers);
}

// Each test starts with nothing seen and the BIOS buffer empty, and gives back the keyboard
// vector and the interrupt flag.
class KeyboardController : public testing::Test {
protected:
    void SetUp() override {
        g_seen.clear();
        pc::poke(0x40, 0x1C, pc::peek(0x40, 0x1A));  // the BIOS buffer: tail at head
        keyboardVector_ = pc::getvect(kKeyboardVector);
    }
    void TearDown() override {
        pc::setvect(kKeyboardVector, keyboardVector_);
        pc::enable();
    }

private:
    pc::FarPtr keyboardVector_{};
};

TEST_F(KeyboardController, EveryByteRaisesItsOwnInterruptInOrder) {
    pc::setvect(kKeyboardVector, recordingHandler);
    pc::testing::typeScanCodes({0x1D, 0x1E, 0x9E, 0x9D, 0xE0, 0x48, 0xE0, 0xC8});
    EXPECT_EQ(g_seen, (std::vector<std::uint8_t>{0x1D, 0x1E, 0x9E, 0x9D, 0xE0, 0x48, 0xE0, 0xC8}));
    EXPECT_EQ(pc::inp(kStatusPort) & (kOutputBufferFull | kInputBufferFull), 0);
}

TEST_F(KeyboardController, TheNextByteWaitsForTheEndOfTheInterrupt) {
    // Given two bytes sent while interrupts are off
    pc::disable();
    pc::testing::typeScanCodes({0x1E, 0x9E});

    // Then the first waits in the output buffer, reads twice the same, and the second
    // comes only after the interrupt controller was told the first is done
    EXPECT_NE(pc::inp(kStatusPort) & kOutputBufferFull, 0);
    EXPECT_EQ(pc::inp(kDataPort), 0x1E);
    EXPECT_EQ(pc::inp(kStatusPort) & kOutputBufferFull, 0);
    EXPECT_EQ(pc::inp(kDataPort), 0x1E);
    pc::setvect(kKeyboardVector, recordingHandler);
    pc::enable();  // the pending IRQ 1 runs the handler, whose end of interrupt frees the line
    EXPECT_EQ(g_seen, (std::vector<std::uint8_t>{0x1E, 0x9E}));
}

TEST_F(KeyboardController, BytesWaitWhileTheInterfaceIsDisabled) {
    pc::setvect(kKeyboardVector, recordingHandler);
    pc::outp(kStatusPort, kDisableKeyboard);
    pc::testing::typeScanCodes({0x1E});
    EXPECT_TRUE(g_seen.empty());
    EXPECT_EQ(pc::inp(kStatusPort) & kOutputBufferFull, 0);

    pc::outp(kStatusPort, kEnableKeyboard);
    EXPECT_EQ(g_seen, std::vector<std::uint8_t>{0x1E});
}

TEST_F(KeyboardController, AChainedBiosHandlerReadsTheSameByteAndFillsTheBuffer) {
    g_biosHandler = pc::getvect(kKeyboardVector);
    pc::setvect(kKeyboardVector, chainingHandler);
    pc::testing::typeScanCodes({0x1E, 0x9E});
    EXPECT_EQ(g_seen, (std::vector<std::uint8_t>{0x1E, 0x9E}));
    pc::Registers registers;
    registers.ah() = 0x01;
    pc::int86(0x16, registers);
    EXPECT_EQ(registers.flags & pc::Registers::kZeroFlag, 0);
    EXPECT_EQ(registers.ax, 0x1E61);
}

}  // namespace
