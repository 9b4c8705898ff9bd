// The COM ports' line on its own, below any driver: one machine whose COM1 and COM2 are the
// two ends of a TCP null-modem cable on loopback (COM3 and COM4 likewise, unpaced). The
// program polls the registers: it keeps COM1's transmit FIFO full and empties COM2's
// receive FIFO, and prints the bytes a second that cross, against the line's rate (goal: at
// least 98 %); then the unpaced throughput; then the processor time of two connected,
// idle ports. Run in an empty directory (it writes machine.conf there).
#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "bench/short_mode.hpp"
#include "machine/pc.hpp"
#include "tests/support/network.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint16_t kBases[] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint16_t kLsr = 5, kLcr = 3, kMcr = 4, kFcr = 2;

void openPort(std::uint16_t base, std::uint16_t divisor) {
    pc::outp(base + kLcr, 0x80);
    pc::outp(base, static_cast<std::uint8_t>(divisor));
    pc::outp(base + 1, static_cast<std::uint8_t>(divisor >> 8));
    pc::outp(base + kLcr, 0x03);
    pc::outp(base + kFcr, 0xC7);
    pc::outp(base + kMcr, 0x03);
}

bool connected(std::uint16_t base) { return (pc::inp(base + 6) & 0x80) != 0; }

// Bytes a second from `sender` to `receiver`, measured between the first and the last of
// `count` bytes received.
double throughput(std::uint16_t sender, std::uint16_t receiver, unsigned count) {
    unsigned sent = 0;
    unsigned received = 0;
    Clock::time_point first;
    Clock::time_point last;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (received < count && Clock::now() < deadline) {
        if (sent < count && (pc::inp(sender + kLsr) & 0x20)) {
            for (int i = 0; i < 16 && sent < count; ++i) pc::outp(sender, static_cast<std::uint8_t>(sent++));
        }
        bool any = false;
        while (pc::inp(receiver + kLsr) & 0x01) {
            pc::inp(receiver);
            if (received++ == 0) first = Clock::now();
            last = Clock::now();
            any = true;
        }
        if (!any) std::this_thread::yield();
    }
    if (received < 2) return 0;
    return (received - 1) / std::chrono::duration<double>(last - first).count();
}

double processSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + now.tv_nsec / 1e9;
}

}  // namespace

int main() {
    const std::string paced = std::to_string(testsupport::freeTcpPort());
    const std::string unpaced = std::to_string(testsupport::freeTcpPort());
    std::ofstream("machine.conf") << "[com1]\nline = listen " << paced << "\n"
                                  << "[com2]\nline = connect 127.0.0.1:" << paced << "\n"
                                  << "[com3]\nline = listen " << unpaced << "\npace = off\n"
                                  << "[com4]\nline = connect 127.0.0.1:" << unpaced << "\npace = off\n";
    pc::boot("bench_serial_line");
    for (std::uint16_t base : kBases) openPort(base, 1);
    const auto deadline = Clock::now() + std::chrono::seconds(5);
    while (!(connected(kBases[0]) && connected(kBases[1]) && connected(kBases[2]) && connected(kBases[3]))) {
        if (Clock::now() > deadline) {
            std::printf("the cables did not connect\n");
            return 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    std::printf("%-32s %12s %12s %8s\n", "paced cable, 8N1", "bytes/s", "line rate", "share");
    const struct {
        std::uint16_t divisor;
        unsigned bytes;
    } rates[] = {{2, benchfigures::scaled(5760u * 3, 5760u / 4)},
                 {12, benchfigures::scaled(960u * 3, 960u / 4)}};
    for (const auto& rate : rates) {
        openPort(kBases[0], rate.divisor);
        openPort(kBases[1], rate.divisor);
        const double lineRate = 115200.0 / rate.divisor / 10;
        const double measured = throughput(kBases[0], kBases[1], rate.bytes);
        std::printf("%-32s %12.1f %12.1f %7.2f%%\n",
                    (std::to_string(115200 / rate.divisor) + " bit/s").c_str(), measured, lineRate,
                    100 * measured / lineRate);
    }
    std::printf("%-32s %12.0f\n", "unpaced cable, bytes/s",
                throughput(kBases[2], kBases[3], benchfigures::scaled(2'000'000u, 100'000u)));

    const double kIdleSeconds = benchfigures::scaled(3.0, 0.5);
    const double before = processSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(kIdleSeconds));
    const double used = processSeconds() - before;
    std::printf("%-32s %11.3f%% of a core\n", "four connected ports, idle", 100 * used / kIdleSeconds);
    return 0;
}
