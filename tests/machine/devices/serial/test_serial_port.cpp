// The machine's COM ports as a program uses them: registers on the I/O bus, the IRQ through
// the 8259 to a handler, and each kind of line with the test on the far end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "machine/core/machine_conf.hpp"
#include "machine/devices/serial/serial_port.hpp"
#include "machine/devices/serial/uart_registers.hpp"
#include "machine/pc.hpp"
#include "tests/support/network.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/wait.hpp"

namespace {

using namespace pc::serial;
using testsupport::kWaitLimit;
using testsupport::waitUntil;

constexpr std::uint16_t kCom1 = 0x3F8;
std::uint8_t in(Register offset) {
    return pc::inp(static_cast<std::uint16_t>(kCom1 + static_cast<int>(offset)));
}
void out(Register offset, std::uint8_t value) {
    pc::outp(static_cast<std::uint16_t>(kCom1 + static_cast<int>(offset)), value);
}

std::vector<std::uint8_t> g_received;
int g_interrupts = 0;

// A DOS serial handler's shape: loop on IIR until nothing is pending, then EOI.
void comHandler(pc::Registers&) {
    ++g_interrupts;
    for (std::uint8_t id; !((id = in(Register::kInterruptId)) & iir::kNonePending);) {
        switch (id & 0x0F) {
            case iir::kReceivedData:
            case iir::kCharacterTimeout:
                while (in(Register::kLineStatus)&lsr::kDataReady) g_received.push_back(in(Register::kData));
                break;
            case iir::kLineStatus: in(Register::kLineStatus); break;
            case iir::kModemStatus: in(Register::kModemStatus); break;
            default: break;
        }
    }
    pc::outp(0x20, 0x20);
}

// Each test hooks COM1's IRQ and opens the ports it needs with a machine.conf of its own;
// the ports are closed again (lines, threads) and the vector and mask given back, so that
// the next test boots its ports afresh.
class SerialPortTest : public testing::Test {
protected:
    void SetUp() override {
        g_received.clear();
        g_interrupts = 0;
        oldIrq4_ = pc::getvect(0x0C);
        oldMask_ = pc::inp(0x21);
    }
    void TearDown() override {
        pc::serial::shutdown();
        pc::outp(0x21, oldMask_);
        pc::setvect(0x0C, oldIrq4_);
    }

    void useConf(const std::string& text) {
        testsupport::writeFile(scratch.path() / "machine.conf", text);
        pc::conf::reload();
    }
    void hookCom1() {
        pc::setvect(0x0C, comHandler);
        pc::outp(0x21, pc::inp(0x21) & ~0x10);
    }
    // 8N1 at `divisor`, FIFOs on, DTR, RTS and OUT2, received-data interrupts.
    void openCom1(std::uint16_t divisor, std::uint8_t modemControl = mcr::kDtr | mcr::kRts | mcr::kOut2) {
        out(Register::kLineControl, lcr::kDivisorLatch);
        out(Register::kData, static_cast<std::uint8_t>(divisor));
        out(Register::kInterruptEnable, static_cast<std::uint8_t>(divisor >> 8));
        out(Register::kLineControl, 0x03);
        out(Register::kInterruptId, 0x47);
        out(Register::kModemControl, modemControl);
        out(Register::kInterruptEnable, ier::kReceivedData);
    }

    testsupport::ScratchDirectory scratch;
    pc::FarPtr oldIrq4_{};
    std::uint8_t oldMask_ = 0;
};

TEST_F(SerialPortTest, LoopbackBytesReachTheHandlerThroughThe8259) {
    hookCom1();
    openCom1(12, mcr::kLoop | mcr::kOut2);
    for (char c : std::string("loop")) out(Register::kData, static_cast<std::uint8_t>(c));
    ASSERT_TRUE(waitUntil([] { return g_received.size() == 4; }, kWaitLimit, pc::idle));
    EXPECT_EQ(std::string(g_received.begin(), g_received.end()), "loop");
    EXPECT_GE(g_interrupts, 1);
}

TEST_F(SerialPortTest, WithOut2OffTheCardKeepsTheIrqLineQuiet) {
    hookCom1();
    openCom1(1, mcr::kLoop);
    out(Register::kData, 'q');
    ASSERT_TRUE(
        waitUntil([] { return (in(Register::kLineStatus)&lsr::kDataReady) != 0; }, kWaitLimit, pc::idle));
    EXPECT_EQ(g_interrupts, 0);
    // The marker that the moment has passed: with OUT2 on, the same waiting byte interrupts
    // once. A request let through while OUT2 was off would have been served first.
    out(Register::kModemControl, mcr::kLoop | mcr::kOut2);
    ASSERT_TRUE(waitUntil([] { return g_received.size() == 1; }, kWaitLimit, pc::idle));
    EXPECT_EQ(g_interrupts, 1);
    EXPECT_EQ(g_received[0], 'q');
}

std::string readExactly(int descriptor, std::size_t count) {
    std::string text;
    char buffer[256];
    while (text.size() < count) {
        const ssize_t got = ::read(descriptor, buffer, std::min(sizeof buffer, count - text.size()));
        if (got < 0 && errno == EINTR) continue;  // the handler ran meanwhile (a read with a time limit)
        if (got <= 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
    }
    return text;
}

TEST_F(SerialPortTest, ListeningLineTakesACableAndANewOneAfterADisconnect) {
    const std::uint16_t port = testsupport::freeTcpPort();
    useConf("[com1]\nline = listen " + std::to_string(port) + "\npace = off\n");
    hookCom1();
    openCom1(1);
    EXPECT_EQ(in(Register::kModemStatus)&msr::kDcd, 0) << "no cable yet";
    for (int cable = 0; cable < 2; ++cable) {
        int peer = -1;
        ASSERT_TRUE(waitUntil([&] { return (peer = testsupport::connectTo(port)) >= 0; }));
        ASSERT_TRUE(waitUntil(
            [] { return (in(Register::kModemStatus)&msr::kLines) == (msr::kDcd | msr::kDsr | msr::kCts); },
            kWaitLimit, pc::idle));
        g_received.clear();
        ASSERT_EQ(::write(peer, "ping", 4), 4);
        ASSERT_TRUE(waitUntil([] { return g_received.size() == 4; }, kWaitLimit, pc::idle));
        EXPECT_EQ(std::string(g_received.begin(), g_received.end()), "ping");
        for (char c : std::string("pong")) out(Register::kData, static_cast<std::uint8_t>(c));
        EXPECT_EQ(readExactly(peer, 4), "pong");
        ::close(peer);
        ASSERT_TRUE(
            waitUntil([] { return (in(Register::kModemStatus)&msr::kDcd) == 0; }, kWaitLimit, pc::idle));
    }
}

bool peerClosed(int descriptor) {
    char byte;
    return ::recv(descriptor, &byte, 1, MSG_DONTWAIT | MSG_PEEK) == 0;
}

// A cable pulled while the program still has its bytes to read, and the next plugged in at
// once: the program reads every byte of the first cable before DCD changes, and sees the
// change (MSR's delta) before the first byte of the second. A reader that looks at MSR
// before each byte tells the two connections apart and never splices them.
TEST_F(SerialPortTest, ACarrierChangeTakesItsPlaceBetweenTwoCablesBytes) {
    const std::uint16_t port = testsupport::freeTcpPort();
    useConf("[com1]\nline = listen " + std::to_string(port) + "\npace = off\n");
    openCom1(1, mcr::kDtr | mcr::kRts);
    int first = -1;
    ASSERT_TRUE(waitUntil([&] { return (first = testsupport::connectTo(port)) >= 0; }));
    ASSERT_TRUE(waitUntil([] { return (in(Register::kModemStatus)&msr::kDcd) != 0; }, kWaitLimit, pc::idle));
    const std::string old(40, 'o');  // more than the FIFO holds: the rest waits in the line
    ASSERT_EQ(::write(first, old.data(), old.size()), static_cast<ssize_t>(old.size()));
    ASSERT_TRUE(
        waitUntil([] { return (in(Register::kLineStatus)&lsr::kDataReady) != 0; }, kWaitLimit, pc::idle));
    ::close(first);

    // The next cable is in once it hears the program. It may come before the line has seen
    // the first go: the line then turns it away (one cable at a time), and it calls again.
    int second = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (second < 0 || peerClosed(second)) {
                if (second >= 0) ::close(second);
                second = testsupport::connectTo(port);
            }
            out(Register::kData, 'x');
            char heard;
            return second >= 0 && ::recv(second, &heard, 1, MSG_DONTWAIT) == 1;
        },
        kWaitLimit, pc::idle));
    const std::string fresh = "new";
    ASSERT_EQ(::write(second, fresh.data(), fresh.size()), 3);
    std::string got;
    std::size_t changeBefore = std::string::npos;
    ASSERT_TRUE(waitUntil(
        [&] {
            while (in(Register::kLineStatus)&lsr::kDataReady) {
                if ((in(Register::kModemStatus)&msr::kDeltaDcd) && changeBefore == std::string::npos) {
                    changeBefore = got.size();
                }
                got += static_cast<char>(in(Register::kData));
            }
            return got.size() >= old.size() + fresh.size();
        },
        kWaitLimit, pc::idle));
    EXPECT_EQ(got, old + fresh);
    EXPECT_EQ(changeBefore, old.size()) << "DCD changes between the first cable's bytes and the second's";
    ::close(second);
}

// A handler that sends each byte it receives straight back, before its end of interrupt.
void echoingHandler(pc::Registers&) {
    ++g_interrupts;
    while (in(Register::kLineStatus)&lsr::kDataReady) {
        const std::uint8_t byte = in(Register::kData);
        g_received.push_back(byte);
        out(Register::kData, byte);
    }
    pc::outp(0x20, 0x20);
}

// On an unpaced line the bytes a handler writes leave the host at its end of interrupt,
// from the program's thread; those written outside a handler wake the line's thread. The
// two ways keep the order in which the program wrote, and lose nothing.
TEST_F(SerialPortTest, BytesAHandlerWritesLeaveInOrderWithTheMainLines) {
    const std::uint16_t port = testsupport::freeTcpPort();
    useConf("[com1]\nline = listen " + std::to_string(port) + "\npace = off\n");
    pc::setvect(0x0C, echoingHandler);
    pc::outp(0x21, pc::inp(0x21) & ~0x10);
    openCom1(1);
    int peer = -1;
    ASSERT_TRUE(waitUntil([&] { return (peer = testsupport::connectTo(port)) >= 0; }));
    ASSERT_TRUE(waitUntil([] { return (in(Register::kModemStatus)&msr::kDcd) != 0; }, kWaitLimit, pc::idle));
    // A byte that never leaves shows as a short read, not as a hang.
    const timeval limit{std::chrono::duration_cast<std::chrono::seconds>(kWaitLimit).count(), 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    for (int round = 0; round < 20; ++round) {
        const char before = static_cast<char>('A' + round);
        out(Register::kData, static_cast<std::uint8_t>(before));
        const std::string frame(37, static_cast<char>('a' + round));  // more than a FIFO
        ASSERT_EQ(::write(peer, frame.data(), frame.size()), static_cast<ssize_t>(frame.size()));
        const std::size_t heard = static_cast<std::size_t>(round + 1) * frame.size();
        ASSERT_TRUE(waitUntil([&] { return g_received.size() == heard; }, kWaitLimit, pc::idle));
        ASSERT_EQ(readExactly(peer, 1 + frame.size()), before + frame) << "round " << round;
    }
    ::close(peer);
}

// A handler that answers a received byte with more than the line's rings hold, waiting for
// THRE before each byte, as a polling sender does; it gives up (and says so) at the limit.
constexpr std::size_t kLongAnswer = 10000;
bool g_answerStalled = false;

void longAnswerHandler(pc::Registers&) {
    while (in(Register::kLineStatus)&lsr::kDataReady) g_received.push_back(in(Register::kData));
    const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
    for (std::size_t index = 0; index < kLongAnswer && !g_answerStalled; ++index) {
        while (!(in(Register::kLineStatus)&lsr::kTransmitEmpty)) {
            if (std::chrono::steady_clock::now() > limit) g_answerStalled = true;
            if (g_answerStalled) break;
        }
        out(Register::kData, static_cast<std::uint8_t>(index % 251));
    }
    pc::outp(0x20, 0x20);
}

TEST_F(SerialPortTest, AHandlerMaySendMoreThanTheRingsHoldBeforeItsEndOfInterrupt) {
    const std::uint16_t port = testsupport::freeTcpPort();
    useConf("[com1]\nline = listen " + std::to_string(port) + "\npace = off\n");
    g_answerStalled = false;
    pc::setvect(0x0C, longAnswerHandler);
    pc::outp(0x21, pc::inp(0x21) & ~0x10);
    openCom1(1);
    int peer = -1;
    ASSERT_TRUE(waitUntil([&] { return (peer = testsupport::connectTo(port)) >= 0; }));
    ASSERT_TRUE(waitUntil([] { return (in(Register::kModemStatus)&msr::kDcd) != 0; }, kWaitLimit, pc::idle));
    const timeval limit{std::chrono::duration_cast<std::chrono::seconds>(kWaitLimit).count(), 0};
    ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    ASSERT_EQ(::write(peer, "?", 1), 1);
    std::string expected;
    for (std::size_t index = 0; index < kLongAnswer; ++index) expected += static_cast<char>(index % 251);
    const std::string got = readExactly(peer, expected.size());
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected) << "the bytes in their order";
    EXPECT_FALSE(g_answerStalled);
    ::close(peer);
}

TEST_F(SerialPortTest, ConnectingLineWaitsForThePeerAndSpeaksDosboxFraming) {
    const std::uint16_t port = testsupport::freeTcpPort();
    useConf("[com1]\nline = connect 127.0.0.1:" + std::to_string(port) + " dosbox\npace = off\n");
    hookCom1();
    openCom1(1);  // nobody listens yet: the line keeps trying

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::listen(listener, 1);
    // A peer that goes away at once: the line calls again.
    const int gone = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(gone, 0);
    ::close(gone);
    const int peer = ::accept(listener, nullptr, nullptr);
    ASSERT_GE(peer, 0);
    EXPECT_EQ(readExactly(peer, 2), std::string("\xFF\x03", 2)) << "our RTS and DTR on connecting";

    // The peer's RTS on, DTR off; a data 0xFF; an escaped pair split across two writes.
    ASSERT_EQ(::write(peer,
                      "\xFF\x01"
                      "a\xFF",
                      4),
              4);
    // The first write is read whole (one segment on loopback) before 'a' reaches the
    // handler: the escape that ends it waits in the framing for the second write.
    ASSERT_TRUE(waitUntil([] { return g_received.size() == 1; }, kWaitLimit, pc::idle));
    ASSERT_EQ(::write(peer,
                      "\xFF"
                      "b",
                      2),
              2);
    ASSERT_TRUE(waitUntil([] { return g_received.size() == 3; }, kWaitLimit, pc::idle));
    EXPECT_EQ(g_received, (std::vector<std::uint8_t>{'a', 0xFF, 'b'}));
    EXPECT_EQ(in(Register::kModemStatus)&msr::kLines, msr::kDcd | msr::kCts);

    out(Register::kData, 0xFF);
    out(Register::kModemControl, mcr::kDtr | mcr::kOut2);
    EXPECT_EQ(readExactly(peer, 4), std::string("\xFF\xFF\xFF\x02", 4));
    ::close(peer);
    ::close(listener);
}

// A break in DOSBox's framing (the break bit on, then off) stands where the peer sent it:
// after the data bytes before it, which a paced line still holds, and before those after it.
TEST_F(SerialPortTest, ADosboxBreakTakesItsPlaceInTheByteStream) {
    const std::uint16_t port = testsupport::freeTcpPort();
    useConf("[com1]\nline = listen " + std::to_string(port) + " dosbox\n");
    hookCom1();
    openCom1(96);  // 1,200 bit/s: the bytes before the break are still on their way
    out(Register::kInterruptEnable, ier::kReceivedData | ier::kLineStatus);
    int peer = -1;
    ASSERT_TRUE(waitUntil([&] { return (peer = testsupport::connectTo(port)) >= 0; }));
    ASSERT_TRUE(waitUntil([] { return (in(Register::kModemStatus)&msr::kDcd) != 0; }, kWaitLimit, pc::idle));
    const std::string stream = std::string("abc") + "\xFF\x07\xFF\x03" + "de";
    ASSERT_EQ(::write(peer, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
    ASSERT_TRUE(waitUntil([] { return g_received.size() == 6; }, kWaitLimit, pc::idle));
    EXPECT_EQ(g_received, (std::vector<std::uint8_t>{'a', 'b', 'c', 0, 'd', 'e'}));
    ::close(peer);
}

TEST_F(SerialPortTest, PtyLineCarriesBytesBothWays) {
    useConf("[com1]\nline = pty\npace = off\n");
    hookCom1();
    testing::internal::CaptureStderr();
    openCom1(1);
    const std::string said = testing::internal::GetCapturedStderr();
    const std::string prefix = "COM1: pty ";
    ASSERT_EQ(said.rfind(prefix, 0), 0u) << said;
    const std::string name = said.substr(prefix.size(), said.find('\n') - prefix.size());
    const int slave = ::open(name.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(slave, 0) << name;
    EXPECT_TRUE(waitUntil([] { return (in(Register::kModemStatus)&msr::kDcd) != 0; }, kWaitLimit, pc::idle))
        << "lines faked on";
    const std::string all{"\x00\x11\x13\xFF\r\n", 6};
    ASSERT_EQ(::write(slave, all.data(), all.size()), 6);
    ASSERT_TRUE(waitUntil([] { return g_received.size() == 6; }, kWaitLimit, pc::idle));
    EXPECT_EQ(std::string(g_received.begin(), g_received.end()), all) << "raw: nothing translated";
    for (char c : all) out(Register::kData, static_cast<std::uint8_t>(c));
    EXPECT_EQ(readExactly(slave, 6), all);
    ::close(slave);
}

pc::Registers serialCall(std::uint8_t function, std::uint16_t port, pc::Registers registers = {}) {
    registers.ah() = function;
    registers.dx = port;
    pc::int86(0x14, registers);
    return registers;
}

TEST_F(SerialPortTest, BiosServicesSendReceiveAndCountOnTheSameLine) {
    const std::uint16_t port = testsupport::freeTcpPort();
    useConf("[com2]\nline = listen " + std::to_string(port) + "\npace = off\n");
    EXPECT_EQ(serialCall(0x04, 4).ah(), 0xFF) << "there is no COM5";
    pc::Registers settings;
    settings.cl() = 10;  // 57,600 bit/s
    settings.ch() = 3;   // 8 data bits, no parity, one stop bit
    EXPECT_NE(serialCall(0x04, 1, settings).ah(), 0xFF);
    EXPECT_EQ(pc::inp(0x2FB), 0x03);
    pc::outp(0x2FB, 0x83);
    EXPECT_EQ(pc::inp(0x2F8), 2) << "the divisor of 57,600 bit/s";
    pc::outp(0x2FB, 0x03);

    int peer = -1;
    ASSERT_TRUE(waitUntil([&] { return (peer = testsupport::connectTo(port)) >= 0; }));
    ASSERT_TRUE(waitUntil([] { return (serialCall(0x03, 1).al() & msr::kDcd) != 0; }, kWaitLimit, pc::idle));
    EXPECT_EQ(serialCall(0x1B, 1).bx, 1024) << "the service's transmit buffer";
    EXPECT_EQ(serialCall(0x12, 1).ax, 1024) << "all of it free";
    for (char c : std::string("hi")) {
        pc::Registers byte;
        byte.al() = static_cast<std::uint8_t>(c);
        EXPECT_EQ(serialCall(0x01, 1, byte).ah() & 0x80, 0);
    }
    EXPECT_EQ(readExactly(peer, 2), "hi");

    EXPECT_EQ(serialCall(0x02, 1).ah() & 0x80, 0x80) << "nothing waiting";
    ASSERT_EQ(::write(peer, "abc", 3), 3);
    ASSERT_TRUE(waitUntil([] { return serialCall(0x0A, 1).ax == 3; }, kWaitLimit, pc::idle));
    for (char c : std::string("abc")) {
        pc::Registers got = serialCall(0x02, 1);
        EXPECT_EQ(got.ah() & 0x80, 0);
        EXPECT_EQ(got.al(), static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(serialCall(0x0A, 1).ax, 0);
    ::close(peer);
}

}  // namespace
