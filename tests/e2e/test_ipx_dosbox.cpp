// IPX between real processes on loopback: our stations over the lan backend, through
// tools/ipxrelay, and with Debian's DOSBox on both sides of its tunnelling protocol.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"

namespace {

using namespace std::chrono_literals;
using testsupport::Process;
using testsupport::ProcessResult;

// A loopback UDP port free right now (the program given it binds it a moment later).
int freeUdpPort() {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(probe);
    return ntohs(address.sin_port);
}

// True once some program has bound UDP `port` on loopback (or all addresses).
bool udpPortTaken(int port) {
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool taken = ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0;
    ::close(probe);
    return taken;
}

template <typename Condition>
bool waitFor(Condition condition, std::chrono::milliseconds limit = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

bool dosboxInstalled() {
    return std::filesystem::exists("/usr/bin/dosbox");
}

// DOSBox without a display or sound, running `commands` at its prompt, in a process group
// of its own that is ended as a whole; `timeout` bounds it even if the test dies.
class Dosbox {
public:
    Dosbox(const std::filesystem::path& directory, const std::vector<std::string>& commands, int seconds)
        : directory_(directory) {
        std::filesystem::create_directories(directory / "home");
        std::filesystem::create_directories(directory / "c");
        testsupport::writeFile(directory / "dosbox.conf",
                               "[ipx]\nipx=true\n[midi]\nmpu401=none\nmididevice=none\n");
        std::vector<std::string> arguments{"timeout",
                                           std::to_string(seconds),
                                           "dosbox",
                                           "-conf",
                                           "dosbox.conf",
                                           "-c",
                                           "mount c " + (directory / "c").string(),
                                           "-c",
                                           "c:"};
        for (const std::string& command : commands) {
            arguments.push_back("-c");
            arguments.push_back(command);
        }
        start(arguments);
    }
    ~Dosbox() {
        if (pid_ > 0) {
            ::kill(-pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    Dosbox(const Dosbox&) = delete;
    Dosbox& operator=(const Dosbox&) = delete;

    // Waits for DOSBox to end by itself and returns its log.
    std::string wait() {
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return testsupport::readFile(directory_ / "dosbox.log");
    }

private:
    void start(const std::vector<std::string>& arguments) {
        const std::string home = "HOME=" + (directory_ / "home").string();
        pid_ = ::fork();
        if (pid_ != 0) return;
        ::setsid();
        std::filesystem::current_path(directory_);
        const int log = ::open("dosbox.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(log, 1);
        ::dup2(log, 2);
        ::putenv(const_cast<char*>(home.c_str()));
        ::setenv("SDL_VIDEODRIVER", "dummy", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        std::vector<char*> argv;
        for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }

    std::filesystem::path directory_;
    pid_t pid_ = -1;
};

class IpxStations : public testing::Test {
protected:
    // A directory for one station, with a machine.conf naming its backend.
    std::filesystem::path station(const std::string& name, const std::string& ipxSection) {
        const std::filesystem::path directory = scratch_.path() / name;
        std::filesystem::create_directory(directory);
        testsupport::writeFile(directory / "machine.conf", "[ipx]\n" + ipxSection);
        return directory;
    }

    std::unique_ptr<Process> listen(const std::filesystem::path& directory, int count, int seconds) {
        auto process = std::make_unique<Process>(
            directory, std::vector<std::string>{testsupport::programPath("ipx_station"), "listen",
                                                std::to_string(count), std::to_string(seconds)});
        EXPECT_TRUE(waitFor([&] { return !testsupport::readFile(directory / "ready").empty(); }))
            << "the station never posted its listens";
        return process;
    }

    ProcessResult send(const std::filesystem::path& directory, const std::string& text) {
        return testsupport::runProgram(directory, {testsupport::programPath("ipx_station"), "send", text});
    }

    std::unique_ptr<Process> relay(int port) {
        auto process = std::make_unique<Process>(
            scratch_.path(), std::vector<std::string>{testsupport::programPath("ipxrelay"), "--port",
                                                      std::to_string(port), "--idle", "30"});
        EXPECT_TRUE(waitFor([port] { return udpPortTaken(port); })) << "ipxrelay did not start";
        return process;
    }

    // Exchanges one broadcast between two stations that share `ipxSection`.
    void expectBroadcastArrives(const std::string& ipxSection) {
        const auto listener = station("listener", ipxSection);
        const auto sender = station("sender", ipxSection);
        auto listening = listen(listener, 1, 10);

        const ProcessResult sent = send(sender, "across-the-wire");

        EXPECT_EQ(sent.exitCode, 0) << sent.output;
        const ProcessResult heard = listening->wait();
        EXPECT_EQ(heard.exitCode, 0) << heard.output;
        EXPECT_NE(heard.output.find("got across-the-wire"), std::string::npos) << heard.output;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(IpxStations, TwoLanStationsFindEachOtherWithNoServer) {
    expectBroadcastArrives("backend = lan\nport = " + std::to_string(freeUdpPort()) + "\n");
}

TEST_F(IpxStations, TwoTunnelStationsTalkThroughIpxrelay) {
    const int port = freeUdpPort();
    auto server = relay(port);

    expectBroadcastArrives("backend = tunnel 127.0.0.1:" + std::to_string(port) + "\n");

    server.reset();
}

TEST_F(IpxStations, OurTunnelStationsTalkThroughDosboxsServer) {
    if (!dosboxInstalled())
        GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox): DOSBox test skipped";
    // Given DOSBox serving its tunnel
    const int port = freeUdpPort();
    Dosbox dosbox(scratch_.path() / "dosbox", {"ipxnet startserver " + std::to_string(port)}, 20);
    ASSERT_TRUE(waitFor([port] { return udpPortTaken(port); }, 15s)) << "DOSBox's server did not start";

    // Then our stations register with it and its relay carries their broadcast
    expectBroadcastArrives("backend = tunnel 127.0.0.1:" + std::to_string(port) + "\n");
}

TEST_F(IpxStations, DosboxRegistersWithIpxrelayAndItsPingListsOurStation) {
    if (!dosboxInstalled())
        GTEST_SKIP() << "dosbox is not installed (apt-get install dosbox): DOSBox test skipped";
    // Given ipxrelay and one of our stations registered with it
    const int port = freeUdpPort();
    auto server = relay(port);
    const auto ours = station("ours", "backend = tunnel 127.0.0.1:" + std::to_string(port) + "\n");
    auto listening = listen(ours, 0, 15);
    const std::string node = testsupport::readFile(ours / "ready");
    const int ourPort = std::stoi(node.substr(8, 4), nullptr, 16);

    // When DOSBox connects to ipxrelay and pings
    Dosbox dosbox(scratch_.path() / "dosbox",
                  {"ipxnet connect 127.0.0.1 " + std::to_string(port), "ipxnet ping > ping.txt", "exit"}, 30);
    const std::string log = dosbox.wait();

    // Then DOSBox got its address from ipxrelay, and our station answered its ping
    EXPECT_NE(log.find("IPX: Connected to server"), std::string::npos) << log;
    const std::string ping = testsupport::readFile(scratch_.path() / "dosbox" / "c" / "PING.TXT");
    EXPECT_NE(ping.find("Response from 127.0.0.1, port " + std::to_string(ourPort)), std::string::npos)
        << ping;
}

}  // namespace
