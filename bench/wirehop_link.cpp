// Figures of a serial game's link: two wirehop machines with a questrun each, their COM2
// joined by a TCP null-modem cable on loopback. A flood of 80-byte frames across the cable
// paced at 57,600 and at 9,600 bit/s, beside what the line can carry (a frame is 800 bits on
// the wire with start and stop bits); and the round trip of a ping over an unpaced cable,
// beside a raw TCP ping-pong between two processes in the same run, with the wake-ups of
// every thread of both machines counted per round trip.
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/link_figures.hpp"
#include "bench/short_mode.hpp"
#include "bench/wakeups.hpp"
#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

using benchfigures::Percentiles;
using benchfigures::percentilesOf;
using benchfigures::summaryOf;

const int kPings = benchfigures::scaled(1000, 50);
constexpr std::size_t kFrameBytes = 80;
constexpr double kBitsPerFrame = kFrameBytes * 10.0;  // 8N1: a start and a stop bit per byte

using Clock = std::chrono::steady_clock;

// A run printed no figures: the program then fails, so that a smoke run notices.
bool g_figureMissing = false;

// The goal of the round trip, beside which the figure is printed.
constexpr double kGoalPingRatio = 3.0;

void readAll(int socket, char* buffer, std::size_t size) {
    std::size_t got = 0;
    while (got < size) {
        const ssize_t part = ::recv(socket, buffer + got, size - got, 0);
        if (part <= 0) return;
        got += static_cast<std::size_t>(part);
    }
}

// Voluntary context switches of the children this process has waited for, threads included.
long waitedChildrenSwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_nvcsw;
}

// Wake-ups of one thread of the echoing machine, named by its program and whether it is the
// program's main line or one of its host threads (a COM port's line, the timer).
struct ThreadWakeups {
    std::string name;
    long switches = 0;
};

std::string programName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

// Every thread of `root` and its children, by thread id.
std::map<long, ThreadWakeups> threadsOfFamily(pid_t root) {
    std::error_code error;
    std::map<long, ThreadWakeups> threads;
    for (const pid_t pid : benchfigures::familyOf(root)) {
        const std::string program = programName(pid);
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            const long tid = std::stol(task.path().filename().string());
            std::ifstream status(task.path() / "status");
            std::string line;
            long switches = 0;
            while (std::getline(status, line)) {
                if (std::sscanf(line.c_str(), "voluntary_ctxt_switches: %ld", &switches) == 1) break;
            }
            threads[tid] = ThreadWakeups{program + (tid == pid ? " main line" : " host thread"), switches};
        }
    }
    return threads;
}

// Wake-ups of both machines over one run against the echo.
struct MachineWakeups {
    long running = 0;  // the machine that ran questrun with the arguments, from start to end
    long echoing = 0;  // the echoing machine while the other one ran
    std::map<std::string, long> echoingByThread;  // the same, by kind of thread
};

// Round trips of 80 bytes over a loopback TCP connection to an echoing child.
Percentiles rawTcpPingPong() {
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const pid_t child = ::fork();
    if (child == 0) {
        const int peer = ::accept(listener, nullptr, nullptr);
        char buffer[kFrameBytes];
        for (int index = 0; index < kPings; ++index) {
            readAll(peer, buffer, sizeof buffer);
            ::send(peer, buffer, sizeof buffer, 0);
        }
        ::_exit(0);
    }
    const int pinger = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    ::setsockopt(pinger, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    ::connect(pinger, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<double> roundTrips;
    char frame[kFrameBytes] = {};
    for (int index = 0; index < kPings; ++index) {
        const auto start = Clock::now();
        ::send(pinger, frame, sizeof frame, 0);
        readAll(pinger, frame, sizeof frame);
        roundTrips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::waitpid(child, nullptr, 0);
    ::close(pinger);
    ::close(listener);
    return percentilesOf(roundTrips);
}

std::filesystem::path machine(const std::filesystem::path& root, const std::string& name, int baud,
                              const std::string& line, const std::string& pace) {
    const std::filesystem::path directory = testsupport::makeGameDirectory(
        root / name, {"wirehop", "questrun"}, "[com2]\nline = " + line + "\npace = " + pace + "\n");
    testsupport::writeFile(directory / "config.ini",
                           "[serial]\nbaud = " + std::to_string(baud) + "\nioaddr = 0x2F8\nirq = 3\n");
    return directory;
}

// The slave end echoes; the master end runs questrun with `arguments`.
std::map<std::string, double> runAgainstEcho(const std::filesystem::path& root, const std::string& name,
                                             int baud, const std::string& pace,
                                             const std::vector<std::string>& arguments,
                                             MachineWakeups* p_wakeups = nullptr) {
    const std::string port = std::to_string(testsupport::freeTcpPort());
    testsupport::Process echo(machine(root, name + "-echo", baud, "listen " + port, pace),
                              {"./wirehop", "directslave", "questrun.exe", "--echo", "--timeout", "10"});
    if (!echo.awaitOutput("DirectTalk Handle")) std::printf("the echoing machine did not start\n");
    std::vector<std::string> command{"./wirehop", "directmaster", "questrun.exe"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const auto echoBefore = threadsOfFamily(echo.pid());
    const long runningBefore = waitedChildrenSwitches();
    const auto run = testsupport::runProgram(machine(root, name, baud, "connect 127.0.0.1:" + port, pace),
                                             command, {}, std::chrono::seconds(180));
    if (p_wakeups != nullptr) {
        p_wakeups->running = waitedChildrenSwitches() - runningBefore;
        for (const auto& [tid, thread] : threadsOfFamily(echo.pid())) {
            const auto before = echoBefore.find(tid);
            const long switches =
                thread.switches - (before == echoBefore.end() ? 0 : before->second.switches);
            p_wakeups->echoing += switches;
            p_wakeups->echoingByThread[thread.name] += switches;
        }
    }
    const auto figures = summaryOf(run.output);
    if (figures.empty()) {
        std::printf("questrun gave no summary:\n%s\n", run.output.c_str());
        g_figureMissing = true;
    }
    return figures;
}

void floodAt(const std::filesystem::path& root, int baud, int frames) {
    auto flood = runAgainstEcho(root, "flood" + std::to_string(baud), baud, "on",
                                {"--flood", std::to_string(frames), "--size", "72", "--timeout", "10"});
    const double limit = baud / kBitsPerFrame;
    std::printf(
        "flood at %6d bit/s (%d x 80-byte frames):  %7.1f frames/s echoed of %5.1f the line carries "
        "(%5.1f %%)   lost %.0f\n",
        baud, frames, flood["frames_per_s"], limit, 100.0 * flood["frames_per_s"] / limit, flood["lost"]);
}

}  // namespace

int main() {
    testsupport::ScratchDirectory scratch;

    floodAt(scratch.path(), 57600, benchfigures::scaled(720, 72));
    floodAt(scratch.path(), 9600, benchfigures::scaled(120, 12));

    const Percentiles raw = rawTcpPingPong();
    std::printf("raw TCP loopback ping-pong (%d x %zu bytes):      p50 %8.1f us   p99 %8.1f us\n", kPings,
                kFrameBytes, raw.p50, raw.p99);
    MachineWakeups wakeups;
    auto ping =
        runAgainstEcho(scratch.path(), "ping", 57600, "off",
                       {"--ping", std::to_string(kPings), "--size", "72", "--timeout", "10"}, &wakeups);
    std::printf("wirehop + questrun ping, unpaced (%d x 80 bytes): p50 %8.0f us   p99 %8.0f us   lost %.0f\n",
                kPings, ping["rtt_us_p50"], ping["rtt_us_p99"], ping["lost"]);
    if (raw.p50 > 0) {
        const double ratio = ping["rtt_us_p50"] / raw.p50;
        std::printf(
            "ratio to raw TCP:                                 p50 %8.1f x    p99 %8.1f x"
            "   (goal: p50 at most %.0f x) %s\n",
            ratio, ping["rtt_us_p99"] / raw.p99, kGoalPingRatio,
            benchfigures::verdict(ratio <= kGoalPingRatio));
    }
    // The pinging machine's count covers its whole run (start and end add a few dozen).
    std::printf(
        "wake-ups per ping round trip:                     pinging machine %.1f   echoing machine %.1f"
        "   (raw TCP: 1 + 1)\n",
        static_cast<double>(wakeups.running) / kPings, static_cast<double>(wakeups.echoing) / kPings);
    for (const auto& [thread, switches] : wakeups.echoingByThread) {
        std::printf("  echoing machine, %-28s %5.2f\n", (thread + ":").c_str(),
                    static_cast<double>(switches) / kPings);
    }
    return g_figureMissing ? 1 : 0;
}
