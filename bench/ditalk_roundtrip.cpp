// The round trip of one DirectTalk call: a game process writes command 1 (take a packet, none
// waiting) into the block and executes the block's INT; the driver process runs its entry and
// callback and answers. Beside it, in the same run, the floor the platform sets: a raw
// ping-pong of a message of the same size between two processes over a socketpair. Prints
// both and their ratio; the goal is a ratio of at most 0.5.
//
// The program plays both sides: started by hand it is the driver, which installs the service
// and starts itself with --game and the handle; the game side runs the benchmarks.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "bench/short_mode.hpp"
#include "bench/wakeups.hpp"
#include "ditalk/ditalk.hpp"
#include "machine/dos.hpp"
#include "machine/pc.hpp"

namespace {

constexpr char GAME_OPTION[] = "--game";
constexpr double GOAL_RATIO = 0.5;
// About the size of the machine's forwarded call: the vector, the target and the registers.
constexpr std::size_t PING_MESSAGE_SIZE = 40;

// ----- driver side -------------------------------------------------------------------------

void BenchRecv(T_byte8*, T_word16) {}
void BenchSend(T_byte8*, T_byte8* p_length, T_byte8* p_packetReady) {
    *p_length = 0;
    *p_packetReady = 0;
}
void BenchConnect(T_byte8*) {}
void BenchDisconnect() {}

std::string ownPath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return "";
    path[length] = '\0';
    return path;
}

int DriverMain(int argc, char** argv) {
    const T_directTalkHandle handle = DirectTalkInit(BenchRecv, BenchSend, BenchConnect, BenchDisconnect);
    dos::fflush(dos::out());

    std::string self = ownPath();
    std::vector<char*> gameArguments = {self.data(), const_cast<char*>(GAME_OPTION)};
    for (int index = 1; index < argc; index++) gameArguments.push_back(argv[index]);
    const T_directTalkGameCommand game(gameArguments.data(), gameArguments.data() + gameArguments.size(),
                                       handle);
    const int exitCode = dos::spawnvp(dos::P_WAIT, game.Name(), game.Arguments());
    if (exitCode != 0) dos::printf("game side ended with %d (error %d)\n", exitCode, dos::lastError());

    DirectTalkFinish(handle);
    return exitCode == 0 ? 0 : 1;
}

// ----- game side ---------------------------------------------------------------------------

T_directTalkBlock* G_block = nullptr;

// Voluntary context switches of every thread of this process so far.
long ownWakeups() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw;
}

// Wake-ups of either side per round trip, as columns beside the time.
void countWakeups(benchmark::State& state, long caller, long answerer) {
    state.counters["wakeups_caller"] =
        benchmark::Counter(static_cast<double>(caller), benchmark::Counter::kAvgIterations);
    state.counters["wakeups_answerer"] =
        benchmark::Counter(static_cast<double>(answerer), benchmark::Counter::kAvgIterations);
}

void BM_DirectTalkCall(benchmark::State& state) {
    pc::Registers registers;
    const pid_t driver = ::getppid();
    const long gameBefore = ownWakeups();
    const long driverBefore = benchfigures::voluntarySwitchesOfProcess(driver);
    for (auto _ : state) {
        G_block->command = DIRECT_TALK_COMMAND_SEND;
        pc::int86(G_block->vector, registers);
        benchmark::DoNotOptimize(G_block->packetReady);
    }
    countWakeups(state, ownWakeups() - gameBefore,
                 benchfigures::voluntarySwitchesOfProcess(driver) - driverBefore);
}

void sendAll(int fd, const char* p_message) {
    while (::send(fd, p_message, PING_MESSAGE_SIZE, MSG_NOSIGNAL) < 0 && errno == EINTR) {
    }
}

bool receiveAll(int fd, char* p_message) {
    for (;;) {
        const ssize_t received = ::recv(fd, p_message, PING_MESSAGE_SIZE, 0);
        if (received == static_cast<ssize_t>(PING_MESSAGE_SIZE)) return true;
        if (received < 0 && errno == EINTR) continue;
        return false;
    }
}

// The same transport the machine uses for a child's calls, with nothing on top.
void BM_RawSocketpairPingPong(benchmark::State& state) {
    int channel[2];
    if (::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, channel) != 0) {
        state.SkipWithError("socketpair failed");
        return;
    }
    const pid_t echo = ::fork();
    if (echo == 0) {
        ::close(channel[0]);
        char message[PING_MESSAGE_SIZE];
        while (receiveAll(channel[1], message)) sendAll(channel[1], message);
        ::_exit(0);
    }
    ::close(channel[1]);
    char message[PING_MESSAGE_SIZE] = {};
    const long pingerBefore = ownWakeups();
    const long echoBefore = benchfigures::voluntarySwitchesOfProcess(echo);
    for (auto _ : state) {
        sendAll(channel[0], message);
        receiveAll(channel[0], message);
    }
    countWakeups(state, ownWakeups() - pingerBefore,
                 benchfigures::voluntarySwitchesOfProcess(echo) - echoBefore);
    ::close(channel[0]);
    while (::waitpid(echo, nullptr, 0) < 0 && errno == EINTR) {
    }
}

BENCHMARK(BM_DirectTalkCall);
BENCHMARK(BM_RawSocketpairPingPong);

// Prints as the console reporter does and keeps each benchmark's time per iteration.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration || run.aggregate_name == "mean") {
                nanoseconds_[run.run_name.function_name] = run.GetAdjustedRealTime();
                double wakeups = 0;
                for (const char* side : {"wakeups_caller", "wakeups_answerer"}) {
                    const auto counter = run.counters.find(side);
                    if (counter != run.counters.end())
                        wakeups += counter->second.value;  // already per iteration
                }
                wakeups_[run.run_name.function_name] = wakeups;
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    double nanoseconds(const std::string& name) const {
        const auto found = nanoseconds_.find(name);
        return found == nanoseconds_.end() ? 0 : found->second;
    }
    // Both sides' wake-ups per round trip.
    double wakeups(const std::string& name) const {
        const auto found = wakeups_.find(name);
        return found == wakeups_.end() ? 0 : found->second;
    }

private:
    std::map<std::string, double> nanoseconds_;
    std::map<std::string, double> wakeups_;
};

int GameMain(int argc, char** argv) {
    G_block = static_cast<T_directTalkBlock*>(pc::hostPointer(std::strtoul(argv[argc - 1], nullptr, 16)));
    if (G_block->tag != DIRECT_TALK_TAG) return 1;

    std::vector<char*> benchmarkArguments(argv, argv + argc - 1);
    benchmarkArguments.erase(benchmarkArguments.begin() + 1);  // --game
    std::string shortTime = "--benchmark_min_time=0.01";
    if (benchfigures::shortMode())
        benchmarkArguments.insert(benchmarkArguments.begin() + 1, shortTime.data());
    int benchmarkCount = static_cast<int>(benchmarkArguments.size());
    benchmark::Initialize(&benchmarkCount, benchmarkArguments.data());
    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    const double call = reporter.nanoseconds("BM_DirectTalkCall");
    const double raw = reporter.nanoseconds("BM_RawSocketpairPingPong");
    if (call > 0 && raw > 0) {
        const double ratio = call / raw;
        std::printf("DirectTalk call round trip: %.0f ns, %.2f wake-ups\n", call,
                    reporter.wakeups("BM_DirectTalkCall"));
        std::printf("raw socketpair ping-pong:   %.0f ns, %.2f wake-ups\n", raw,
                    reporter.wakeups("BM_RawSocketpairPingPong"));
        std::printf("ratio: %.2f (goal: at most %.1f) %s\n", ratio, GOAL_RATIO,
                    ratio <= GOAL_RATIO ? "met" : "NOT MET");
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool game = argc >= 3 && std::strcmp(argv[1], GAME_OPTION) == 0;
    return pc::run(argc, argv, game ? GameMain : DriverMain);
}
