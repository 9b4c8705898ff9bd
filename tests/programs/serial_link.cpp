// A DOS program with its own COM1 interrupt handler, for the end-to-end tests of the serial
// lines: it programs the UART as a DOS driver does (divisor, 8N1, FIFOs, DTR/RTS/OUT2, IER,
// the 8259 mask) and moves bytes between the chip and two rings inside the handler.
//
//   serial_link send COUNT DIVISOR   waits for carrier, sends COUNT pattern bytes, expects
//                                    them back; prints "ok COUNT bytes in MS ms"
//   serial_link echo COUNT DIVISOR   prints "ready" once its port is set up (bytes that come
//                                    before are lost as the FIFOs are cleared, as on a PC),
//                                    then sends back every byte it receives until COUNT went
//                                    out; prints "echoed COUNT"
//   serial_link dial NUMBER COUNT DIVISOR   through a modem: dials NUMBER, sends as "send"
//                                    does, escapes with +++ and hangs up with ATH
//   serial_link answer COUNT DIVISOR through a modem: answers the first RING with ATA,
//                                    echoes, and waits for the caller to hang up
// Exit code 0 on success, 1 when nothing or something wrong came within ten seconds.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr std::uint16_t kBase = 0x3F8;
constexpr std::uint8_t kVector = 0x0C;  // IRQ 4
constexpr std::uint8_t kIrqBit = 0x10;
constexpr std::uint16_t kData = kBase, kIer = kBase + 1, kIir = kBase + 2, kLcr = kBase + 3, kMcr = kBase + 4,
                        kLsr = kBase + 5, kMsr = kBase + 6;

constexpr unsigned kRingSize = 8192;
struct Ring {
    std::uint8_t bytes[kRingSize];
    volatile unsigned head = 0;  // written by the producer
    volatile unsigned tail = 0;  // written by the consumer
    bool empty() const { return head == tail; }
    void put(std::uint8_t byte) {
        bytes[head % kRingSize] = byte;
        head = head + 1;
    }
    std::uint8_t take() {
        const std::uint8_t byte = bytes[tail % kRingSize];
        tail = tail + 1;
        return byte;
    }
};

Ring g_received;
Ring g_sending;
volatile bool g_transmitting = false;

void comInterrupt(pc::Registers&) {
    for (std::uint8_t id; !((id = pc::inp(kIir)) & 0x01);) {
        switch (id & 0x0E) {
            case 0x02:  // transmit holding register empty: refill the FIFO
                for (int i = 0; i < 16; ++i) {
                    if (g_sending.empty()) {
                        g_transmitting = false;
                        break;
                    }
                    pc::outp(kData, g_sending.take());
                }
                break;
            case 0x04:
            case 0x0C:
                while (pc::inp(kLsr) & 0x01) g_received.put(pc::inp(kData));
                break;
            case 0x06: pc::inp(kLsr); break;
            default: pc::inp(kMsr); break;
        }
    }
    pc::outp(pc::pic::kCommandPort, pc::pic::kEndOfInterrupt);
}

void openPort(std::uint16_t divisor) {
    pc::disable();
    pc::setvect(kVector, comInterrupt);
    pc::outp(kLcr, 0x80);
    pc::outp(kData, static_cast<std::uint8_t>(divisor));
    pc::outp(kIer, static_cast<std::uint8_t>(divisor >> 8));
    pc::outp(kLcr, 0x03);
    pc::outp(kIir, 0x47);  // FIFOs on and cleared, trigger at 4
    pc::outp(kMcr, 0x0B);  // DTR, RTS, OUT2
    pc::outp(kIer, 0x01);
    pc::outp(pc::pic::kMaskPort, pc::inp(pc::pic::kMaskPort) & ~kIrqBit);
    pc::enable();
}

void closePort() {
    pc::outp(pc::pic::kMaskPort, pc::inp(pc::pic::kMaskPort) | kIrqBit);
    pc::outp(kIer, 0);
    pc::outp(kMcr, 0);
}

void send(std::uint8_t byte) {
    g_sending.put(byte);
    if (!g_transmitting) {
        // Re-enabling THRE while the holding register is empty interrupts at once.
        g_transmitting = true;
        pc::outp(kIer, pc::inp(kIer) & ~0x02);
        pc::outp(kIer, pc::inp(kIer) | 0x02);
    }
}

std::uint8_t pattern(unsigned index) { return static_cast<std::uint8_t>(index * 7 + index / 256); }

using Clock = std::chrono::steady_clock;

// The limit of each wait below. It only ends a wait that would hang (no carrier, a reply
// that never comes): a loaded host, or a sanitizer build, may take many times as long as an
// idle one, and the test that runs this program has 300 s in all.
constexpr std::chrono::seconds kLimit{120};

bool waitUntil(bool (*condition)(), Clock::time_point deadline) {
    while (!condition()) {
        if (Clock::now() > deadline) return false;
        pc::idle();
    }
    return true;
}

int runSender(unsigned count) {
    const auto deadline = Clock::now() + kLimit;
    if (!waitUntil([] { return (pc::inp(kMsr) & 0x80) != 0; }, deadline)) {
        dos::printf("no carrier\n");
        return 1;
    }
    const auto start = Clock::now();
    unsigned sent = 0;
    unsigned checked = 0;
    while (checked < count) {
        if (Clock::now() > deadline) {
            dos::printf("only %u of %u bytes came back\n", checked, count);
            return 1;
        }
        // Keep about a FIFO's worth ahead of the echo, as a windowed protocol would.
        while (sent < count && sent - checked < 64) send(pattern(sent++));
        if (g_received.empty()) {
            pc::idle();
            continue;
        }
        const std::uint8_t byte = g_received.take();
        if (byte != pattern(checked)) {
            dos::printf("byte %u came back as %u\n", checked, byte);
            return 1;
        }
        ++checked;
    }
    const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    dos::printf("ok %u bytes in %ld ms\n", count, static_cast<long>(elapsed.count()));
    return 0;
}

int runEcho(unsigned count) {
    const auto deadline = Clock::now() + kLimit;
    unsigned echoed = 0;
    while (echoed < count) {
        if (Clock::now() > deadline) {
            dos::printf("echoed only %u\n", echoed);
            return 1;
        }
        if (g_received.empty()) {
            pc::idle();
            continue;
        }
        send(g_received.take());
        ++echoed;
    }
    // Stay on the line until the last byte has left the shift register.
    waitUntil([] { return !g_transmitting && (pc::inp(kLsr) & 0x40) != 0; }, deadline);
    dos::printf("echoed %u\n", echoed);
    return 0;
}

void sendText(const std::string& text) {
    for (char c : text) send(static_cast<std::uint8_t>(c));
}

// Reads the modem's replies until a line holding `text` has come to its end.
bool awaitReply(const std::string& text, Clock::time_point deadline) {
    std::string seen;
    while (Clock::now() < deadline) {
        if (g_received.empty()) {
            pc::idle();
            continue;
        }
        const char c = static_cast<char>(g_received.take());
        seen += c;
        if (c == '\n' && seen.find(text) != std::string::npos) {
            dos::printf("modem: %s\n", text.c_str());
            return true;
        }
    }
    dos::printf("no %s in \"%s\"\n", text.c_str(), seen.c_str());
    return false;
}

void pause(std::chrono::milliseconds duration) {
    const auto until = Clock::now() + duration;
    while (Clock::now() < until) pc::idle();
}

int runDial(const std::string& number, unsigned count) {
    const auto deadline = Clock::now() + kLimit;
    sendText("ATE0\r");
    if (!awaitReply("OK", deadline)) return 1;
    sendText("ATDT" + number + "\r");
    if (!awaitReply("CONNECT", deadline)) return 1;
    if (runSender(count) != 0) return 1;
    pause(std::chrono::milliseconds(1100));  // the escape's guard time before and after
    sendText("+++");
    if (!awaitReply("OK", Clock::now() + kLimit)) return 1;
    sendText("ATH\r");
    return awaitReply("OK", Clock::now() + kLimit) ? 0 : 1;
}

int runAnswer(unsigned count) {
    const auto deadline = Clock::now() + kLimit;
    if (!awaitReply("RING", deadline)) return 1;
    sendText("ATA\r");
    if (!awaitReply("CONNECT", deadline)) return 1;
    if (runEcho(count) != 0) return 1;
    // The caller's escape comes through as data before it hangs up.
    return awaitReply("NO CARRIER", Clock::now() + kLimit) ? 0 : 1;
}

int programMain(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    const int first = mode == "dial" ? 3 : 2;
    if (argc != first + 2) {
        dos::printf(
            "usage: serial_link send|echo|answer COUNT DIVISOR, serial_link dial NUMBER COUNT DIVISOR\n");
        return 2;
    }
    const unsigned count = static_cast<unsigned>(std::strtoul(argv[first], nullptr, 10));
    openPort(static_cast<std::uint16_t>(std::strtoul(argv[first + 1], nullptr, 10)));
    // The line carries no modem lines of the peer, so a sender cannot see this side's DTR:
    // the test starts sending when this says it is ready.
    if (mode == "echo") dos::printf("ready\n");
    int code = 2;
    if (mode == "send") code = runSender(count);
    if (mode == "echo") code = runEcho(count);
    if (mode == "dial") code = runDial(argv[2], count);
    if (mode == "answer") code = runAnswer(count);
    closePort();
    return code;
}

}  // namespace

int main(int argc, char** argv) { return pc::run(argc, argv, programMain); }
