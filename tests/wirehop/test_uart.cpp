// The UART interrupt driver on a scripted chip: what it writes to the chip, the vector and
// the interrupt controller's mask, the rings at their limits, and the interrupt handler.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/debugbor.hpp"
#include "machine/core/machine_conf.hpp"
#include "machine/devices/serial/serial_port.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"
#include "tests/support/network.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"
#include "tests/wirehop/scripted_uart.hpp"
#include "wirehop/comm.hpp"
#include "wirehop/packet.hpp"
#include "wirehop/uart.hpp"

namespace {

using testsupport::RegisterWrite;
using testsupport::ScriptedUart;

constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint8_t kFifosWork = 0xC0;
constexpr std::uint16_t kIer = 1, kFcr = 2, kLcr = 3, kMcr = 4;

std::string installQuietly(std::uint16_t base, std::uint16_t irq, T_word16* p_handle) {
    testing::internal::CaptureStdout();
    *p_handle = UartInstall(base, irq);
    return testing::internal::GetCapturedStdout();
}

TEST(UartDriver, InstallDetectsTheFifosHooksTheIrqAndEnablesOnlyReceiving) {
    ScriptedUart chip(kBase, 4, kFifosWork);
    const pc::FarPtr oldVector = pc::getvect(0x0C);
    const std::uint8_t oldMask = pc::inp(0x21);
    T_word16 handle = 0;
    EXPECT_EQ(installQuietly(kBase, 4, &handle), "UART type is 16650\nInstalling interrupt\n");

    // Then the handle is nonzero, vector 0x0C is the driver's and only bit 4 of the mask cleared
    EXPECT_NE(handle, 0);
    EXPECT_NE(pc::getvect(0x0C), oldVector);
    EXPECT_EQ(pc::inp(0x21), oldMask & ~0x10);
    EXPECT_EQ(chip.writes,
              (std::vector<RegisterWrite>{{kFcr, 0x41}, {kMcr, 0x08}, {kLcr, 0x00}, {kIer, 0x01}}));
    EXPECT_EQ(G_uart.fifoMode, 1);
    EXPECT_EQ(UartInstall(kBase, 4), 0);  // a second install is refused

    // When it is uninstalled, the mask bit, the vector and a silent chip are back
    chip.writes.clear();
    EXPECT_EQ(UartUninstall(handle), 0);
    EXPECT_EQ(pc::inp(0x21), oldMask);
    EXPECT_EQ(pc::getvect(0x0C), oldVector);
    EXPECT_EQ(chip.writes, (std::vector<RegisterWrite>{{kIer, 0x00}, {kMcr, 0x00}}));
    EXPECT_EQ(UartUninstall(handle), -1);
}

TEST(UartDriver, IrqsOutsideOneToSevenAreRefusedWithNothingTouched) {
    ScriptedUart chip(kBase, 4, kFifosWork);
    for (std::uint16_t irq : {0, 8, 9}) {
        const pc::FarPtr vector = pc::getvect(static_cast<std::uint8_t>(irq + 8));
        const std::uint8_t mask = pc::inp(0x21);
        T_word16 handle = 1;
        EXPECT_EQ(installQuietly(kBase, irq, &handle), "") << irq;
        EXPECT_EQ(handle, 0) << irq;
        EXPECT_EQ(pc::getvect(static_cast<std::uint8_t>(irq + 8)), vector) << irq;
        EXPECT_EQ(pc::inp(0x21), mask) << irq;
        EXPECT_TRUE(chip.writes.empty()) << irq;
    }
}

TEST(UartDriver, AChipWithoutBothFifoBitsIsRunAsAnEightTwoFifty) {
    for (std::uint8_t fifoBits : {0x00, 0x80}) {
        ScriptedUart chip(kBase, 4, fifoBits);
        T_word16 handle = 0;
        EXPECT_EQ(installQuietly(kBase, 4, &handle), "UART type is 8250\nInstalling interrupt\n");
        EXPECT_EQ(G_uart.fifoMode, 0);
        ASSERT_GE(chip.writes.size(), 2u);
        EXPECT_EQ(chip.writes[1], (RegisterWrite{kFcr, 0x00})) << int{fifoBits};
        UartUninstall(handle);
    }
}

TEST(UartDriver, RatesProgramTheDivisorLatchAndSettingsKeepOut2AndTheLatchClosed) {
    ScriptedUart chip(kBase, 3, kFifosWork);
    T_word16 handle = 0;
    installQuietly(kBase, 3, &handle);
    for (auto [rate, divisor] : {std::pair<T_word32, int>{57600, 2}, {19200, 6}, {9600, 12}, {2400, 48}}) {
        UartSetBaudRate(handle, rate);
        EXPECT_EQ(chip.divisor(), divisor) << rate;
        EXPECT_EQ(chip.lcr() & 0x80, 0) << rate;
    }
    chip.writes.clear();
    UartSetBaudRate(handle, 0);
    EXPECT_TRUE(chip.writes.empty());

    UartSetModemControl(handle, 0x03);
    EXPECT_EQ(chip.mcr(), 0x0B);
    UartSetLineControl(handle, 0x83);
    EXPECT_EQ(chip.lcr(), 0x03);
    UartUninstall(handle);
}

TEST(UartDriver, RingCountsWrapAroundTheEnd) {
    G_uart.txHead = 2;
    G_uart.txTail = 4094;
    G_uart.rxHead = 0;
    G_uart.rxTail = 4095;
    EXPECT_EQ(UartGetWriteCount(UART_HANDLE), 4);
    EXPECT_EQ(UartGetReadCount(UART_HANDLE), 1);
    UartClearTransmit(UART_HANDLE);
    UartClearReceive(UART_HANDLE);
    EXPECT_EQ(UartGetWriteCount(UART_HANDLE), 0);
    EXPECT_EQ(UartGetReadCount(UART_HANDLE), 0);
    EXPECT_EQ(UartGetByte(UART_HANDLE), 0);
}

TEST(UartDriver, TheFirstByteOfAnIdleDriverArmsTheChipOnceAndTheHandlerSendsInBursts) {
    for (std::uint8_t fifoBits : {kFifosWork, std::uint8_t{0x00}}) {
        ScriptedUart chip(kBase, 4, fifoBits);
        T_word16 handle = 0;
        installQuietly(kBase, 4, &handle);
        chip.writes.clear();

        // Given interrupts held off, When 20 bytes are put
        pc::disable();
        for (int index = 0; index < 20; index++)
            EXPECT_EQ(UartPutByte(handle, static_cast<T_byte8>(index)), -1);
        // Then only the first touched the chip: transmit interrupt off, then on again
        EXPECT_EQ(chip.writes, (std::vector<RegisterWrite>{{kIer, 0x01}, {kIer, 0x03}}));
        EXPECT_EQ(UartGetWriteCount(handle), 20);

        // When the interrupt is served, a FIFO chip takes 16 bytes at once, an 8250 one
        pc::enable();
        const std::size_t burst = fifoBits == kFifosWork ? 16 : 1;
        EXPECT_EQ(chip.sent.size(), burst);
        while (UartGetWriteCount(handle) != 0) chip.holdingRegisterEmptied();
        std::vector<std::uint8_t> expected;
        for (int index = 0; index < 20; index++) expected.push_back(static_cast<std::uint8_t>(index));
        EXPECT_EQ(chip.sent, expected);

        // And once the ring ran dry, the next byte arms the chip again
        chip.holdingRegisterEmptied();
        EXPECT_EQ(G_uart.transmitting, 0);
        chip.writes.clear();
        UartPutByte(handle, 0x55);
        EXPECT_EQ(chip.sent.back(), 0x55);
        EXPECT_EQ(chip.writes.front(), (RegisterWrite{kIer, 0x01}));
        UartUninstall(handle);
    }
}

TEST(UartDriver, AFullTransmitRingRefusesTheByteAndKeepsItsCount) {
    ScriptedUart chip(kBase, 4, kFifosWork);
    T_word16 handle = 0;
    installQuietly(kBase, 4, &handle);
    pc::disable();
    for (int index = 0; index < 4095; index++)
        ASSERT_EQ(UartPutByte(handle, static_cast<T_byte8>(index)), -1);
    EXPECT_EQ(UartPutByte(handle, 0xAA), 0);
    EXPECT_EQ(UartGetWriteCount(handle), 4095);
    pc::enable();
    while (UartGetWriteCount(handle) != 0) chip.holdingRegisterEmptied();
    ASSERT_EQ(chip.sent.size(), 4095u);
    EXPECT_EQ(chip.sent[4094], static_cast<std::uint8_t>(4094));
    UartUninstall(handle);
}

TEST(UartDriver, ReceivedBytesFillTheRingUntilItIsFullWhileTheActivityByteIsLit) {
    for (std::uint8_t fifoBits : {kFifosWork, std::uint8_t{0x00}}) {
        ScriptedUart chip(kBase, 4, fifoBits);
        T_word16 handle = 0;
        installQuietly(kBase, 4, &handle);

        chip.arrive({'a', 'b', 'c'});
        EXPECT_EQ(UartGetReadCount(handle), 3);
        EXPECT_EQ(UartGetByte(handle), 'a');
        EXPECT_EQ(UartGetByte(handle), 'b');
        EXPECT_EQ(UartGetByte(handle), 'c');
        EXPECT_EQ(chip.activityWhileReading, (std::vector<std::uint8_t>{0x1F, 0x1F, 0x1F}));
        EXPECT_EQ(pc::peekb(0xA000, 0), 0x00);

        // A ring holding 4095 bytes drops what comes next and keeps the older bytes
        std::vector<std::uint8_t> many(4096);
        for (std::size_t index = 0; index < many.size(); index++)
            many[index] = static_cast<std::uint8_t>(index % 251);
        chip.arrive(many);
        EXPECT_EQ(UartGetReadCount(handle), 4095);
        for (std::size_t index = 0; index < 4095; index++)
            ASSERT_EQ(UartGetByte(handle), many[index]) << index;
        EXPECT_EQ(UartGetReadCount(handle), 0);
        UartUninstall(handle);
    }
}

TEST(UartDriverDeathTest, TheExitHandlerSaysSoAndUninstallsOnEveryWayOut) {
    ScriptedUart chip(kBase, 4, kFifosWork);
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            UartInstall(kBase, 4);
            dos::exit(0);
        },
        testing::ExitedWithCode(0), "Installing interrupt\nClosing io comm port\n");
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            UartInstall(kBase, 4);
            TraceFail("test", "UART", 1);
        },
        testing::ExitedWithCode(3), "Abnormal program termination\r\nClosing io comm port\n")
        << "a failure stop gives the port back too";
}

void sayLastRegistered() { dos::printf("the program's own handler\n"); }

// The exit handler is the program's: a driver reinstalled forty times (more than the 32
// handler places) says goodbye once, and the program can still register its own.
TEST(UartDriverDeathTest, AReinstallingProgramClosesThePortOnceAndKeepsItsHandlerPlaces) {
    ScriptedUart chip(kBase, 4, kFifosWork);
    EXPECT_EXIT(
        {
            ::dup2(2, 1);
            for (int install = 0; install < 40; ++install) {
                UartInstall(kBase, 4);
                if (install < 39) UartUninstall(UART_HANDLE);
            }
            if (dos::atexit(sayLastRegistered) != 0) dos::printf("no handler place left\n");
            dos::exit(0);
        },
        testing::ExitedWithCode(0),
        "Installing interrupt\nthe program's own handler\nClosing io comm port\n$");
}

// A driver that closed its port and opens it again sends: nothing of the earlier install
// (its "transmitting" mark) keeps the chip from being armed.
TEST(UartDriver, AReinstalledDriverSends) {
    ScriptedUart chip(kBase, 4, 0x00);  // without FIFOs: one byte an interrupt
    T_word16 handle = 0;
    installQuietly(kBase, 4, &handle);
    UartSetBaudRate(handle, 57600);
    UartPutByte(handle, 'a');  // the handler sends it; the ring is empty, the mark still up
    ASSERT_EQ(chip.sent, std::vector<std::uint8_t>{'a'});
    ASSERT_EQ(G_uart.transmitting, 1);
    EXPECT_EQ(UartUninstall(handle), 0);

    installQuietly(kBase, 4, &handle);
    chip.sent.clear();
    UartPutByte(handle, 'b');
    EXPECT_EQ(chip.sent, std::vector<std::uint8_t>{'b'});
    UartUninstall(handle);
}

// The machine's own COM4 on the bus (a scripted chip may have stood there), opened anew
// with a TCP cable that listens on `port_`, whose far end is the test; stopped afterwards.
class UartDriverOnACable : public testing::Test {
protected:
    static constexpr std::uint16_t kCom4 = 0x2E8;

    void SetUp() override {
        testsupport::writeFile(scratch_.path() / "machine.conf",
                               "[com4]\nline = listen " + std::to_string(port_) + "\n");
        pc::conf::reload();
        pc::serial::port(4).stop();
        pc::serial::install();
    }
    void TearDown() override { pc::serial::port(4).stop(); }

    testsupport::ScratchDirectory scratch_;
    const std::uint16_t port_ = testsupport::freeTcpPort();
};

// A game that sends its last line and quits at once: the uninstall waits for the ring and
// the chip to send it, on the machine's own COM4 at 2,400 bit/s with a TCP cable whose far
// end is the test.
TEST_F(UartDriverOnACable, TheLastLineBeforeUninstallReachesThePeer) {
    testing::internal::CaptureStdout();
    const T_word16 handle = UartInstall(kCom4, 3);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(handle, 0);
    UartSetBaudRate(handle, 2400);
    UartSetLineControl(handle, 0x03);
    UartSetModemControl(handle, 0x03);
    int peer = -1;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (peer = testsupport::connectTo(port_)) >= 0; }));
    ASSERT_TRUE(testsupport::waitUntil([] { return (pc::inp(kCom4 + 6) & 0x80) != 0; })) << "the cable is in";

    const std::string line = "GOODBYE FROM THE LAST LINE OF THE GAME\r\n";
    for (char c : line) ASSERT_EQ(UartPutByte(handle, static_cast<T_byte8>(c)), -1);
    EXPECT_EQ(UartUninstall(handle), 0);
    EXPECT_EQ(UartGetWriteCount(handle), 0) << "the ring was sent before the port was given back";

    std::string received;
    char buffer[64];
    while (received.size() < line.size()) {
        const ssize_t got = ::read(peer, buffer, sizeof buffer);
        if (got <= 0) break;
        received.append(buffer, static_cast<std::size_t>(got));
    }
    EXPECT_EQ(received, line);
    ::close(peer);
}

// A cable that drops in the middle of a frame, and the next cable at once, whose bytes would
// complete that frame: the frame parser drops what is left of the first cable's frame, and
// takes only the second cable's own frames.
TEST_F(UartDriverOnACable, AFrameCutShortByADroppedCableIsNeverCompletedByTheNextCable) {
    testing::internal::CaptureStdout();
    const T_commPort comm = CommOpenPort(COMM_TYPE_UART, kCom4, 3, BAUD_RATE_57600);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(comm, COMM_PORT_BAD);
    CommSetActivePort(comm);
    const auto idleUntil = [](auto condition) {
        return testsupport::waitUntil(condition, testsupport::kWaitLimit, pc::idle);
    };

    T_anyPacket cut{};
    cut.header.packetLength = LONG_PACKET_LENGTH;
    for (T_word16 index = 0; index < LONG_PACKET_LENGTH; index++)
        cut.packetData[index] = static_cast<T_byte8>(index);
    PacketFillHeader(&cut, 1);
    const auto* p_cut = reinterpret_cast<const char*>(&cut);
    const std::string head(p_cut, 30);
    const std::string tail(p_cut + 30, sizeof cut - 30);
    T_anyPacket own{};
    own.header.packetLength = 2;
    own.packetData[0] = 'h';
    own.packetData[1] = 'i';
    PacketFillHeader(&own, 2);
    const std::string second(reinterpret_cast<const char*>(&own), PACKET_HEADER_LENGTH + 2);

    int first = -1;
    ASSERT_TRUE(testsupport::waitUntil([&] { return (first = testsupport::connectTo(port_)) >= 0; }));
    ASSERT_EQ(::write(first, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ASSERT_TRUE(idleUntil([] { return CommGetReadBufferLength() == 30; }));
    ::close(first);

    // The next cable is in once it hears the program. It may come before the line has seen
    // the first go, and is then turned away (one cable at a time): it calls again.
    int next = -1;
    ASSERT_TRUE(idleUntil([&] {
        char byte;
        if (next < 0 || ::recv(next, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0) {
            if (next >= 0) ::close(next);
            next = testsupport::connectTo(port_);
        }
        UartPutByte(comm->uartHandle, 'x');
        return next >= 0 && ::recv(next, &byte, 1, MSG_DONTWAIT) == 1;
    }));
    const std::string bytes = tail + second;
    ASSERT_EQ(::write(next, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    T_anyPacket got{};
    ASSERT_TRUE(idleUntil([&] { return PacketGet(&got) == 0; }));
    const T_word32 gotId = got.header.packetId;  // the header is packed: read it by value
    EXPECT_EQ(gotId, 2u) << "the frame of the first cable was completed by the second's bytes";
    EXPECT_EQ(CommGetReadBufferLength(), 0);
    ::close(next);
    CommClosePort(comm);
}

}  // namespace
