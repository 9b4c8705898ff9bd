// The UART model as a DOS driver sees it: FIFO detection, register rules, interrupt
// identification and its clearing, loopback, overrun and the timing of the line.
#include <gtest/gtest.h>

#include <deque>
#include <set>
#include <vector>

#include "machine/devices/serial/uart.hpp"

namespace {

using namespace pc::serial;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// The far side of the line, held in memory. A byte stays at the head of the queue until the UART
// takes it, so one that finds no room in the receiver is still here later.
class FakeWire final : public Wire {
public:
    // The pointer leads into the queue itself and is good only until takeArriving() removes that
    // element.
    const std::uint8_t* arriving() override { return incoming.empty() ? nullptr : &incoming.front(); }
    // Call this only while arriving() gives a byte, since popping an empty deque is undefined. The
    // count has to move with every pop, because break positions are looked up by it.
    void takeArriving() override {
        incoming.pop_front();
        ++taken;
    }
    // The head's position in the stream equals the number of bytes already taken: after two have
    // gone, the head is position 2.
    bool arrivingIsBreak() const override { return breaks.count(taken) != 0; }
    // False tells the UART that the byte was not accepted and that it must keep it and offer it
    // again.
    bool depart(std::uint8_t byte) override {
        if (refuse) return false;
        sent.push_back(byte);
        return true;
    }

    std::deque<std::uint8_t> incoming;
    std::set<std::size_t> breaks;  // positions in the incoming stream that are breaks
    std::size_t taken = 0;
    std::vector<std::uint8_t> sent;
    bool refuse = false;
};

// Runs a UART on a clock that moves only in wait(). Register accesses happen at the current time
// and take none, so tests can place events to the nanosecond without depending on the host's
// speed.
class UartTest : public testing::Test {
protected:
    explicit UartTest(ChipKind kind = ChipKind::k16550A, bool paced = true) : uart(kind, wire, paced) {}

    std::uint8_t in(Register offset) { return uart.read(offset, now); }
    void out(Register offset, std::uint8_t value) { uart.write(offset, value, now); }
    // The clock moves in one step and the UART then catches up with whatever fell due in between.
    void wait(nanoseconds duration) {
        now += duration;
        uart.advance(now);
    }
    // Bytes from the far side, given the byte times they need to come in.
    void arrive(std::initializer_list<std::uint8_t> bytes) {
        // All bytes are queued at once, and the UART takes them one byte time apart when it is
        // paced.
        wire.incoming.insert(wire.incoming.end(), bytes);
        for (std::size_t i = 0; i < bytes.size(); ++i) wait(uart.byteTime());
    }
    void setDivisor(std::uint16_t divisor) {
        // With bit 7 of the line control register set, the data and interrupt-enable offsets reach
        // the divisor's low and high bytes: 12 goes out as 0x0C and 0x00. The last write closes
        // the latch and leaves the format at 8N1.
        out(Register::kLineControl, lcr::kDivisorLatch | 0x03);
        out(Register::kData, divisor & 0xFF);
        out(Register::kInterruptEnable, divisor >> 8);
        out(Register::kLineControl, 0x03);
    }

    // Declared before the UART, which is constructed with it; members are built in this order and
    // destroyed in reverse.
    FakeWire wire;
    Time now{std::chrono::seconds(1000)};
    Uart uart;
};

class UnpacedUart : public UartTest {
protected:
    UnpacedUart() : UartTest(ChipKind::k16550A, false) {}
};

TEST(UartChips, FifoDetectionAndScratchTellTheThreeChipsApart) {
    struct Case {
        ChipKind kind;
        std::uint8_t iirAfterFcr41;
        std::uint8_t scratchReadBack;
    };
    // 0x41 turns the FIFOs on with trigger level 4. The top two bits of the answer tell the chips
    // apart: both set on a 16550A, only bit 7 on a 16550, none on an 8250. The low 1 means no
    // interrupt is pending. The 8250 has no scratch register and reads 0xFF there.
    const Case cases[] = {
        {ChipKind::k16550A, 0xC1, 0x5A},
        {ChipKind::k16550, 0x81, 0x5A},
        {ChipKind::k8250, 0x01, 0xFF},
    };
    for (const Case& c : cases) {
        FakeWire wire;
        Uart uart(c.kind, wire, true);
        const Time t{};
        EXPECT_EQ(uart.read(Register::kInterruptId, t), 0x01) << "idle after reset";
        // This offset is two registers: a write goes to FIFO control, a read gives interrupt
        // identification.
        uart.write(Register::kInterruptId, 0x41, t);
        EXPECT_EQ(uart.read(Register::kInterruptId, t), c.iirAfterFcr41);
        uart.write(Register::kInterruptId, 0x00, t);
        EXPECT_EQ(uart.read(Register::kInterruptId, t), 0x01) << "FIFOs off again";
        uart.write(Register::kScratch, 0x5A, t);
        EXPECT_EQ(uart.read(Register::kScratch, t), c.scratchReadBack);
    }
}

TEST_F(UartTest, ResetValuesAndRegisterReadBack) {
    EXPECT_EQ(in(Register::kLineStatus), lsr::kTransmitEmpty | lsr::kTransmitterIdle);
    EXPECT_EQ(in(Register::kInterruptEnable), 0x00);
    out(Register::kInterruptEnable, 0xFF);
    EXPECT_EQ(in(Register::kInterruptEnable), 0x0F) << "bits 7-4 read as zero";
    out(Register::kModemControl, 0xFF);
    // Only the low five bits of modem control exist, so 0xFF reads back as 0x1F.
    EXPECT_EQ(in(Register::kModemControl), 0x1F);
    out(Register::kLineStatus, 0x00);  // ignored
    EXPECT_EQ(in(Register::kLineStatus)&0x60, 0x60);
}

TEST_F(UartTest, TheDivisorLatchSitsBehindLcrBit7) {
    out(Register::kInterruptEnable, 0x05);
    // 0x83 is the latch bit plus 8N1. The 0x00 written next to the interrupt-enable offset lands
    // in the divisor's high byte and must leave the 0x05 set before it alone.
    out(Register::kLineControl, 0x83);
    out(Register::kData, 0x02);
    out(Register::kInterruptEnable, 0x00);
    EXPECT_EQ(in(Register::kData), 0x02);
    EXPECT_EQ(in(Register::kInterruptEnable), 0x00);
    out(Register::kLineControl, 0x03);
    EXPECT_EQ(uart.divisor(), 2);
    EXPECT_EQ(in(Register::kInterruptEnable), 0x05) << "IER kept while the latch was open";
    EXPECT_TRUE(wire.sent.empty()) << "divisor writes are no data";
}

TEST_F(UartTest, ByteTimeFollowsDivisorAndFormat) {
    struct Case {
        std::uint16_t divisor;
        std::uint8_t lineControl;
        nanoseconds expected;
    };
    // The time is the bits per character times the divisor over 115,200, with the fraction of a
    // nanosecond dropped: 10 * 12 / 115,200 s gives 1,041,666 ns. Format 0x1F has 1 start, 8 data,
    // 1 parity and 2 stop bits, hence 12.
    const Case cases[] = {
        {2, 0x03, nanoseconds(173'611)},     // 57,600 bit/s 8N1: 10 bits
        {12, 0x03, nanoseconds(1'041'666)},  // 9,600 8N1
        {12, 0x1F, nanoseconds(1'250'000)},  // 8E2: 12 bits
        {12, 0x04, nanoseconds(781'250)},    // 5 data bits and 1.5 stop bits: 7.5 bits
        {0, 0x03, nanoseconds(86'805)},      // divisor 0 runs as 1
    };
    for (const Case& c : cases) {
        // setDivisor() ends by writing 8N1, so the row's own format has to be written after it.
        setDivisor(c.divisor);
        out(Register::kLineControl, c.lineControl);
        EXPECT_EQ(uart.byteTime(), c.expected) << c.divisor << "/" << int(c.lineControl);
    }
}

// Every cause pending at once: IIR names them by priority, each cleared its own way.
TEST_F(UartTest, InterruptIdentificationByPriorityAndClearing) {
    out(Register::kInterruptId, 0x01);  // FIFOs on, trigger 1
    out(Register::kInterruptEnable,
        ier::kReceivedData | ier::kTransmitEmpty | ier::kLineStatus | ier::kModemStatus);
    // CTS rising sets its delta bit, which is the modem status cause. It has the lowest priority
    // and shows up last.
    uart.setModemInputs(msr::kCts);
    wire.breaks.insert(0);  // a break first, then 1..16: one more than the FIFO holds
    // Byte 0 is the break and 1 to 16 follow, 17 in all. The FIFO takes 16, and the byte of value
    // 16 stays on the wire.
    for (int i = 0; i < 17; ++i) wire.incoming.push_back(static_cast<std::uint8_t>(i));
    for (int i = 0; i < 17; ++i) wait(uart.byteTime());
    EXPECT_EQ(uart.receivedCount(), Uart::kFifoSize);
    // With the FIFOs on, the top bits add 0xC0 to each identification. Line status, 6, outranks
    // the rest and stays until the line status register is read.
    EXPECT_EQ(in(Register::kInterruptId), 0xC6);
    EXPECT_EQ(in(Register::kLineStatus) & (lsr::kBreak | lsr::kFramingError | lsr::kOverrun),
              lsr::kBreak | lsr::kFramingError)
        << "the 17th waits for room: no overrun";
    EXPECT_EQ(in(Register::kLineStatus)&lsr::kBreak, 0) << "LSR read clears BI";
    // Nothing is read or received for four byte times, so the time-out is named even though 16
    // bytes are well over the trigger of 1.
    wait(uart.byteTime() * 4);
    EXPECT_EQ(in(Register::kInterruptId), 0xCC) << "quiet for four byte times: time-out";
    EXPECT_EQ(in(Register::kData), 0);
    EXPECT_EQ(in(Register::kInterruptId), 0xC4) << "the rest is at the trigger level";
    // Fifteen bytes were left in the FIFO after the first read, yet sixteen come out here. The
    // clock stands still, so the waiting byte must move in as soon as a read makes room.
    for (int i = 1; i < 17; ++i) EXPECT_EQ(in(Register::kData), i);
    EXPECT_EQ(in(Register::kInterruptId), 0xC2);
    // 0xC0 is the modem status cause, whose number is 0. Its low bit is clear, so an interrupt is
    // still pending; 0xC1 below means none is.
    EXPECT_EQ(in(Register::kInterruptId), 0xC0) << "reading THRE's identification cleared it";
    EXPECT_EQ(in(Register::kModemStatus), msr::kCts | msr::kDeltaCts);
    EXPECT_EQ(in(Register::kInterruptId), 0xC1);
    EXPECT_EQ(in(Register::kModemStatus), msr::kCts) << "MSR read clears the deltas";
}

// A byte the host already holds waits for room in the receiver however long the program
// takes to read (a host that deschedules the program for a long while is not the program's
// fault), and then comes in without an overrun: with the FIFOs and with the one holding
// register, paced and unpaced.
TEST(UartChips, AByteWaitingForRoomIsNeverLostHoweverLongTheProgramWaits) {
    struct Case {
        ChipKind kind;
        bool fifos;
        bool paced;
    };
    const Case cases[] = {
        {ChipKind::k16550A, true, true}, {ChipKind::k16550A, true, false}, {ChipKind::k16550, false, true},
        {ChipKind::k8250, false, true},  {ChipKind::k8250, false, false},
    };
    for (const Case& c : cases) {
        FakeWire wire;
        Uart uart(c.kind, wire, c.paced);
        Time now{std::chrono::seconds(1000)};
        uart.write(Register::kInterruptId, c.fifos ? 0x01 : 0x00, now);
        // Three bytes more than the receiver holds are queued: 19 with the FIFOs on, 4 with the
        // single holding register.
        const std::size_t depth = c.fifos ? Uart::kFifoSize : 1;
        for (std::size_t i = 0; i < depth + 3; ++i) wire.incoming.push_back(static_cast<std::uint8_t>(i + 1));
        // The pauses run from a millisecond to an hour, and no read comes between them.
        for (const auto pause : {std::chrono::milliseconds(1), std::chrono::milliseconds(25),
                                 std::chrono::milliseconds(250), std::chrono::milliseconds(3'600'000)}) {
            now += pause;
            uart.advance(now);
            const auto next = uart.nextEvent();
            // A caller that sleeps until nextEvent() would wake over and over if it were given a
            // time already reached, since time alone cannot make room.
            EXPECT_TRUE(!next || *next > now) << "no wake-up due while only a read can make room";
        }
        EXPECT_EQ(uart.receivedCount(), depth);
        std::vector<std::uint8_t> read;
        while (read.size() < depth + 3) {
            ASSERT_NE(uart.read(Register::kLineStatus, now) & lsr::kDataReady, 0) << read.size();
            read.push_back(uart.read(Register::kData, now));
            // One byte time passes after each read, so that a paced line can bring in the next
            // waiting byte.
            now += uart.byteTime();
        }
        // Byte i was queued as i + 1, so a lost, doubled or reordered byte shows as a wrong value.
        for (std::size_t i = 0; i < read.size(); ++i)
            EXPECT_EQ(read[i], i + 1) << int(c.kind) << " byte " << i;
        EXPECT_EQ(uart.read(Register::kLineStatus, now) & lsr::kOverrun, 0);
        EXPECT_EQ(uart.counters().overruns, 0u);
        EXPECT_EQ(uart.counters().received, depth + 3);
    }
}

TEST_F(UartTest, ThreIsAcknowledgedByIirOrThrAndRaisedAgainByEnabling) {
    out(Register::kInterruptEnable, ier::kTransmitEmpty);
    EXPECT_EQ(in(Register::kInterruptId), 0x02) << "enabling with the register empty interrupts at once";
    EXPECT_EQ(in(Register::kInterruptId), 0x01);
    out(Register::kInterruptEnable, ier::kTransmitEmpty);
    EXPECT_EQ(in(Register::kInterruptId), 0x01) << "only a 0->1 change raises it";
    // Switching the bit off and on raises the interrupt again. It is left unacknowledged, so the
    // low line checked next can only be due to OUT2.
    out(Register::kInterruptEnable, 0);
    out(Register::kInterruptEnable, ier::kTransmitEmpty);
    EXPECT_TRUE(uart.interruptLine() == false) << "OUT2 is off: the card keeps the line low";
    out(Register::kModemControl, mcr::kOut2);
    EXPECT_TRUE(uart.interruptLine());
    out(Register::kData, 'A');  // to the shift register at once: THRE again
    out(Register::kData, 'B');  // waits in the holding register: THRE cleared
    EXPECT_EQ(in(Register::kInterruptId), 0x01);
    EXPECT_EQ(in(Register::kLineStatus)&0x60, 0);
    // After one byte time 'A' has left and 'B' has moved to the shift register. The holding
    // register is empty but the transmitter is still busy, so only one of the two status bits is
    // set.
    wait(uart.byteTime());
    EXPECT_EQ(in(Register::kInterruptId), 0x02) << "raised when the holding register empties";
    EXPECT_EQ(in(Register::kLineStatus)&0x60, lsr::kTransmitEmpty) << "TEMT waits for the shift register";
    wait(uart.byteTime());
    EXPECT_EQ(in(Register::kLineStatus)&0x60, 0x60);
    EXPECT_EQ(wire.sent, (std::vector<std::uint8_t>{'A', 'B'}));
}

TEST_F(UartTest, ReceivedDataAtTheTriggerLevelAndBelowIt) {
    // The top two bits of the FIFO control value choose the trigger level, and bit 0 keeps the
    // FIFOs on.
    const std::pair<std::uint8_t, int> levels[] = {{0x01, 1}, {0x41, 4}, {0x81, 8}, {0xC1, 14}};
    out(Register::kInterruptEnable, ier::kReceivedData);
    for (const auto& [fcr, level] : levels) {
        out(Register::kInterruptId, static_cast<std::uint8_t>(fcr | fcr::kClearReceive));
        // For level 1 this loop does not run, and the check after it sees an empty FIFO.
        for (int i = 0; i < level - 1; ++i) arrive({0x55});
        EXPECT_EQ(in(Register::kInterruptId), 0xC1) << "one short of " << level;
        arrive({0x55});
        EXPECT_EQ(in(Register::kInterruptId), 0xC4) << "at " << level;
        // One read brings the count to level - 1, and the interrupt goes away at once without any
        // other acknowledgement.
        in(Register::kData);
        EXPECT_EQ(in(Register::kInterruptId), 0xC1) << "below " << level;
        wait(uart.byteTime() * 10);  // clears the rest by time-out
        while (in(Register::kLineStatus)&lsr::kDataReady) in(Register::kData);
    }
}

TEST_F(UartTest, CharacterTimeOutAfterFourByteTimes) {
    out(Register::kInterruptId, 0xC1);  // trigger 14
    out(Register::kInterruptEnable, ier::kReceivedData);
    arrive({'x', 'y'});
    // Two bytes are far below the trigger of 14, so only the time-out can report them. It counts
    // from the last arrival: 1000 ns short of four byte times nothing is pending, and the next
    // wait reaches the limit exactly.
    wait(uart.byteTime() * 4 - nanoseconds(1000));
    EXPECT_EQ(in(Register::kInterruptId), 0xC1);
    wait(nanoseconds(1000));
    EXPECT_EQ(in(Register::kInterruptId), 0xCC);
    EXPECT_EQ(in(Register::kData), 'x');
    EXPECT_EQ(in(Register::kInterruptId), 0xC1) << "a read clears the time-out and restarts it";
    wait(uart.byteTime() * 4);
    EXPECT_EQ(in(Register::kInterruptId), 0xCC);
    EXPECT_EQ(in(Register::kData), 'y');
    wait(uart.byteTime() * 8);
    EXPECT_EQ(in(Register::kInterruptId), 0xC1) << "an empty FIFO never times out";
}

TEST_F(UartTest, LoopbackWiresOutputsToInputsAndTransmitToReceive) {
    const std::pair<std::uint8_t, std::uint8_t> wiring[] = {
        {mcr::kDtr, msr::kDsr}, {mcr::kRts, msr::kCts}, {mcr::kOut1, msr::kRi}, {mcr::kOut2, msr::kDcd}};
    // Every input is raised first, so a line state leaking into loopback would show as an extra
    // bit in the loop below.
    uart.setModemInputs(msr::kLines);  // the line's own states do not show in loopback
    in(Register::kModemStatus);
    for (const auto& [output, input] : wiring) {
        out(Register::kModemControl, static_cast<std::uint8_t>(mcr::kLoop | output));
        // The mask drops the delta bits, which change as each row moves to another output.
        EXPECT_EQ(in(Register::kModemStatus)&msr::kLines, input);
    }
    // 0x1A is loopback (0x10) with OUT2 (0x08) and RTS (0x02). They come back as DCD (0x80) and
    // CTS (0x10), which makes 0x90.
    out(Register::kModemControl, 0x1A);  // the probe of Linux's driver
    EXPECT_EQ(in(Register::kModemStatus)&0xF0, 0x90);
    EXPECT_EQ(uart.modemOutputs(), 0) << "the external outputs are inactive";
    // This byte is queued ahead of the looped one. If loopback did not cut the wire off, '!' would
    // be read below or data would still be ready at the end.
    wire.incoming.push_back('!');  // cut off in loopback
    out(Register::kData, 'L');
    wait(uart.byteTime());
    EXPECT_EQ(in(Register::kData), 'L');
    EXPECT_TRUE(wire.sent.empty());
    EXPECT_EQ(in(Register::kLineStatus)&lsr::kDataReady, 0);
}

TEST_F(UartTest, ModemStatusDeltasAndTrailingEdgeOfRing) {
    uart.setModemInputs(msr::kDcd | msr::kRi);
    EXPECT_EQ(in(Register::kModemStatus), msr::kDcd | msr::kRi | msr::kDeltaDcd) << "RI rising sets no delta";
    // RI falls while DCD stays, so only the trailing-edge bit is set; the DCD delta went with the
    // read above.
    uart.setModemInputs(msr::kDcd);
    EXPECT_EQ(in(Register::kModemStatus), msr::kDcd | msr::kTrailingRi);
    // DSR rises and DCD falls. A delta marks a change in either direction, so both are set.
    uart.setModemInputs(msr::kDsr);
    EXPECT_EQ(in(Register::kModemStatus), msr::kDsr | msr::kDeltaDsr | msr::kDeltaDcd);
    EXPECT_EQ(in(Register::kModemStatus), msr::kDsr);
}

// Only the program's own transmitter, looped back, can outrun its receiver.
TEST_F(UartTest, ALoopedBackByteToAFullHoldingRegisterOverwritesAndOverruns) {
    // The FIFOs are off after reset, so the receiver has room for a single byte.
    out(Register::kModemControl, mcr::kLoop);
    out(Register::kData, 1);
    wait(uart.byteTime());
    out(Register::kData, 2);
    wait(uart.byteTime());
    // The second byte replaced the unread first one. This read reports the overrun and also clears
    // it, so after the data is read only the transmitter's 0x60 remains.
    EXPECT_EQ(in(Register::kLineStatus), lsr::kDataReady | lsr::kOverrun | 0x60);
    EXPECT_EQ(in(Register::kData), 2);
    EXPECT_EQ(in(Register::kLineStatus), 0x60);
    EXPECT_EQ(uart.counters().overruns, 1u);
}

TEST_F(UartTest, FifoControlFlushesOnEnableChangeAndClearsOnRequest) {
    out(Register::kInterruptId, 0x01);
    arrive({1, 2, 3});
    EXPECT_EQ(uart.receivedCount(), 3u);
    // 0x03 keeps the FIFOs on and adds the clear bit, so the flush here comes from the request and
    // not from a change of the enable bit.
    out(Register::kInterruptId, 0x03);
    EXPECT_EQ(uart.receivedCount(), 0u) << "bit 1 clears the receive FIFO";
    arrive({4});
    out(Register::kInterruptId, 0x00);
    EXPECT_EQ(uart.receivedCount(), 0u) << "switching the FIFOs off empties them";
}

TEST_F(UartTest, PacedLineCarriesOneByteEachByteTimeBothWays) {
    setDivisor(2);  // 57,600 bit/s: 5,760 bytes a second
    // 0x07 turns the FIFOs on and clears both, so all five bytes can be queued without waiting for
    // the line.
    out(Register::kInterruptId, 0x07);
    const std::vector<std::uint8_t> text{'p', 'a', 'c', 'e', 'd'};
    for (std::uint8_t byte : text) out(Register::kData, byte);
    wire.incoming.insert(wire.incoming.end(), {'r', 'x', '!'});
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A byte reaches the wire only when its time is over: none at the start, one after the
        // first wait, and so on.
        EXPECT_EQ(wire.sent.size(), i);
        wait(uart.byteTime());
    }
    EXPECT_EQ(wire.sent, text);
    EXPECT_EQ(uart.receivedCount(), 3u);
    // A millisecond is more than five byte times at this speed, enough for a byte sent twice to
    // show up.
    wait(std::chrono::milliseconds(1));
    EXPECT_EQ(wire.sent.size(), text.size());
}

TEST_F(UartTest, AStalledFarSideHoldsTheTransmitter) {
    wire.refuse = true;
    out(Register::kData, 'A');
    wait(uart.byteTime() * 5);
    EXPECT_EQ(in(Register::kLineStatus)&lsr::kTransmitterIdle, 0);
    wire.refuse = false;
    // The held byte goes out on the next advance after the far side accepts again, without another
    // full byte time.
    wait(nanoseconds(1));
    EXPECT_EQ(wire.sent, std::vector<std::uint8_t>{'A'});
}

TEST_F(UnpacedUart, DeliversAtOnceWithoutOverrunningTheFifo) {
    out(Register::kInterruptId, 0x01);
    // Forty bytes are more than the FIFO's 16 and the clock does not move, so each must leave
    // within its own write.
    for (int i = 0; i < 40; ++i) out(Register::kData, static_cast<std::uint8_t>(i));
    EXPECT_EQ(wire.sent.size(), 40u) << "no byte waits for the line";
    for (int i = 0; i < 40; ++i) wire.incoming.push_back(static_cast<std::uint8_t>(i));
    // Sixteen bytes fill the FIFO and 24 stay on the wire, however long the wait. The reads below
    // happen at one instant, each making room for the next byte.
    wait(std::chrono::seconds(1));
    EXPECT_EQ(uart.receivedCount(), Uart::kFifoSize);
    for (int i = 0; i < 40; ++i) EXPECT_EQ(in(Register::kData), i);
    EXPECT_EQ(in(Register::kLineStatus)&lsr::kOverrun, 0);
}

}  // namespace
