// Figures of a network game's link: two lanhop stations with a questrun each on loopback.
// Beside them, in the same run, a raw UDP ping-pong between two processes: what the host
// itself costs for the same round trip. Prints round-trip percentiles, their ratio, the
// frames per second a flood gets through, and what a station waiting for a peer costs.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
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
using benchfigures::verdict;

const int kPings = benchfigures::scaled(2000, 100);
const int kFloodFrames = benchfigures::scaled(20000, 500);
constexpr std::size_t kFrameBytes = 80;

using Clock = std::chrono::steady_clock;

// A run printed no figures: the program then fails, so that a smoke run notices.
bool g_figureMissing = false;

// The goals of the link, beside which the figures are printed.
constexpr double kGoalPingRatio = 3.0;
constexpr double kGoalFloodFramesPerSecond = 20000;
constexpr double kGoalIdlePercent = 0.5;

// Wake-ups (voluntary context switches) of both stations over one run against the echo.
struct StationWakeups {
    long running = 0;  // the station that ran questrun with the arguments, from start to end
    long echoing = 0;  // the echoing station while the other one ran
};

// Voluntary context switches of the children this process has waited for, threads included.
long waitedChildrenSwitches() {
    rusage usage{};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    return usage.ru_nvcsw;
}

// Round trips of one 80-byte datagram between this process and an echoing child.
Percentiles rawUdpPingPong() {
    const int echo = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(echo, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(echo, reinterpret_cast<sockaddr*>(&address), &length);
    const pid_t child = ::fork();
    if (child == 0) {
        char buffer[kFrameBytes];
        sockaddr_in from{};
        for (int index = 0; index < kPings; ++index) {
            socklen_t fromLength = sizeof from;
            const ssize_t got =
                ::recvfrom(echo, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
            ::sendto(echo, buffer, static_cast<std::size_t>(got), 0, reinterpret_cast<sockaddr*>(&from),
                     fromLength);
        }
        ::_exit(0);
    }
    const int pinger = ::socket(AF_INET, SOCK_DGRAM, 0);
    ::connect(pinger, reinterpret_cast<sockaddr*>(&address), sizeof address);
    std::vector<double> roundTrips;
    char frame[kFrameBytes] = {};
    for (int index = 0; index < kPings; ++index) {
        const auto start = Clock::now();
        ::send(pinger, frame, sizeof frame, 0);
        ::recv(pinger, frame, sizeof frame, 0);
        roundTrips.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    ::waitpid(child, nullptr, 0);
    ::close(pinger);
    ::close(echo);
    return percentilesOf(roundTrips);
}

std::filesystem::path station(const std::filesystem::path& root, const std::string& name, int port) {
    const std::filesystem::path directory = root / name;
    std::filesystem::create_directory(directory);
    for (const char* program : {"lanhop", "questrun"}) {
        std::filesystem::create_symlink(testsupport::programPath(program), directory / program);
    }
    testsupport::writeFile(directory / "machine.conf", "[ipx]\nport = " + std::to_string(port) + "\n");
    return directory;
}

// One station echoes; the other runs questrun with `arguments`.
std::map<std::string, double> runAgainstEcho(const std::filesystem::path& root, const std::string& name,
                                             int port, const std::vector<std::string>& arguments,
                                             StationWakeups* p_wakeups = nullptr) {
    testsupport::Process echo(station(root, name + "-echo", port),
                              {"./lanhop", "questrun.exe", "--echo", "--timeout", "120"});
    if (!echo.awaitOutput("DirectTalk Handle")) std::printf("the echoing station did not start\n");
    std::vector<std::string> command{"./lanhop", "questrun.exe"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const long echoBefore = benchfigures::voluntarySwitchesOfFamily(echo.pid());
    const long runningBefore = waitedChildrenSwitches();
    const auto run =
        testsupport::runProgram(station(root, name, port), command, {}, std::chrono::seconds(120));
    if (p_wakeups != nullptr) {
        p_wakeups->running = waitedChildrenSwitches() - runningBefore;
        p_wakeups->echoing = benchfigures::voluntarySwitchesOfFamily(echo.pid()) - echoBefore;
    }
    const auto figures = summaryOf(run.output);
    if (figures.empty()) {
        std::printf("questrun gave no summary:\n%s\n", run.output.c_str());
        g_figureMissing = true;
    }
    return figures;
}

// Processor time, in nanoseconds, of every thread of a process and of its children: the
// scheduler's own account of time on a core (schedstat), where clock-tick samples would
// count a waiting station's short runs in whole ticks of 10 ms.
std::int64_t processorNanoseconds(pid_t root) {
    std::int64_t nanoseconds = 0;
    std::error_code error;
    for (const pid_t pid : benchfigures::familyOf(root)) {
        const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            long long onCore = 0;
            if (std::sscanf(testsupport::readFile(task.path() / "schedstat").c_str(), "%lld", &onCore) == 1)
                nanoseconds += onCore;
        }
    }
    return nanoseconds;
}

// A station whose game waits for a peer that never comes: what waiting costs.
double idlePercentOfOneCore(const std::filesystem::path& root) {
    const auto kMeasured = std::chrono::seconds(benchfigures::scaled(5, 1));
    testsupport::Process waiting(station(root, "idle", testsupport::freeUdpPort()),
                                 {"./lanhop", "questrun.exe", "--echo", "--timeout", "30"});
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const std::int64_t before = processorNanoseconds(waiting.pid());
    std::this_thread::sleep_for(kMeasured);
    const std::int64_t used = processorNanoseconds(waiting.pid()) - before;
    return 100.0 * static_cast<double>(used) /
           static_cast<double>(std::chrono::nanoseconds(kMeasured).count());
}

}  // namespace

int main() {
    testsupport::ScratchDirectory scratch;

    const Percentiles raw = rawUdpPingPong();
    std::printf("raw UDP loopback ping-pong (%d x %zu bytes):   p50 %8.1f us   p99 %8.1f us\n", kPings,
                kFrameBytes, raw.p50, raw.p99);

    StationWakeups wakeups;
    auto ping = runAgainstEcho(scratch.path(), "ping", testsupport::freeUdpPort(),
                               {"--ping", std::to_string(kPings), "--size", "72"}, &wakeups);
    std::printf("lanhop + questrun ping (%d x 80-byte frames):  p50 %8.0f us   p99 %8.0f us   lost %.0f\n",
                kPings, ping["rtt_us_p50"], ping["rtt_us_p99"], ping["lost"]);
    if (raw.p50 > 0) {
        const double ratio = ping["rtt_us_p50"] / raw.p50;
        std::printf(
            "ratio to raw UDP:                              p50 %8.1f x    p99 %8.1f x"
            "   (goal: p50 at most %.0f x) %s\n",
            ratio, ping["rtt_us_p99"] / raw.p99, kGoalPingRatio, verdict(ratio <= kGoalPingRatio));
    }
    // The pinging station's count covers its whole run (start and end add a few dozen).
    std::printf(
        "wake-ups per ping round trip:                  pinging station %.1f   echoing station %.1f"
        "   (raw UDP: 1 + 1)\n",
        static_cast<double>(wakeups.running) / kPings, static_cast<double>(wakeups.echoing) / kPings);

    StationWakeups floodWakeups;
    auto flood = runAgainstEcho(scratch.path(), "flood", testsupport::freeUdpPort(),
                                {"--flood", std::to_string(kFloodFrames), "--size", "72"}, &floodWakeups);
    std::printf(
        "lanhop + questrun flood (%d x 80-byte frames): %8.0f frames/s echoed   lost %.0f of %.0f"
        "   (goal: at least %.0f/s, 0 lost) %s\n",
        kFloodFrames, flood["frames_per_s"], flood["lost"], flood["sent"], kGoalFloodFramesPerSecond,
        verdict(flood["frames_per_s"] >= kGoalFloodFramesPerSecond && flood["lost"] == 0));
    std::printf(
        "wake-ups per flood frame:                      flooding station %.1f   echoing station %.1f\n",
        static_cast<double>(floodWakeups.running) / kFloodFrames,
        static_cast<double>(floodWakeups.echoing) / kFloodFrames);

    const double idle = idlePercentOfOneCore(scratch.path());
    std::printf(
        "idle station (lanhop + questrun waiting):    %8.2f %% of one core   (goal: at most %.1f %%) %s\n",
        idle, kGoalIdlePercent, verdict(idle <= kGoalIdlePercent));
    return g_figureMissing ? 1 : 0;
}
