// Two-player games started from linksetup as two players start them on one machine: two game
// directories made from demo/ (station two's machine.conf changed as
// scripts/make-game-dir.sh changes it, on ports of this test alone), each in a tmux window of its own, keys
// typed, and the two questrun chats exchanging a line in each direction.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/e2e/players.hpp"
#include "tests/support/network.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/screen_checks.hpp"
#include "tests/support/tmux_screen.hpp"

namespace {

using testsupport::TmuxScreen;

const std::filesystem::path kDemo = std::filesystem::path(VORRINDALE_SOURCE_DIR) / "demo";

// `text` with its one `from` replaced; a demo file that no longer holds `from` fails the test,
// as scripts/make-game-dir.sh and the README rely on these lines too.
std::string ReplaceOnce(std::string text, const std::string& from, const std::string& to) {
    const auto at = text.find(from);
    EXPECT_NE(at, std::string::npos) << "demo/machine.conf has no \"" << from << "\"";
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

class LinksetupGames : public testing::Test {
protected:
    // Station one or two: demo/ with the programs linked in and the demo's ports moved to
    // free ones (the cable's, and where each station's telephone rings).
    std::filesystem::path station(int number) {
        const std::filesystem::path directory = testsupport::makeGameDirectory(
            scratch_.path() / ("station" + std::to_string(number)), {"linksetup", "wirehop", "questrun"});
        for (const char* file : {"config.ini", "modem.txt", "readme.txt"}) {
            std::filesystem::copy_file(kDemo / file, directory / file);
        }
        std::string conf = testsupport::readFile(kDemo / "machine.conf");
        conf = ReplaceOnce(
            conf, "line = listen 2600\n",
            number == 1 ? "line = listen " + cable_ + "\n" : "line = connect 127.0.0.1:" + cable_ + "\n");
        conf = ReplaceOnce(conf, "listen = 2601\n", "listen = " + (number == 1 ? ring1_ : ring2_) + "\n");
        conf = ReplaceOnce(conf, "5550001=127.0.0.1:2601, 5550002=127.0.0.1:2602",
                           "5550001=127.0.0.1:" + ring1_ + ", 5550002=127.0.0.1:" + ring2_);
        testsupport::writeFile(directory / "machine.conf", conf);
        return directory;
    }

    testsupport::ScratchDirectory scratch_;
    const std::string cable_ = std::to_string(testsupport::freeTcpPort());
    const std::string ring1_ = std::to_string(testsupport::freeTcpPort());
    const std::string ring2_ = std::to_string(testsupport::freeTcpPort());
};

TEST_F(LinksetupGames, ANullModemGameOverTheCableOnCom1) {
    TmuxScreen host(station(1), "./linksetup");
    TmuxScreen guest(station(2), "./linksetup");
    ASSERT_TRUE(testsupport::linksetupSerialGame(host, true));
    ASSERT_TRUE(testsupport::linksetupSerialGame(guest, false));
    // The host runs wirehop directmaster, the guest directslave: their fixed addresses.
    EXPECT_TRUE(testsupport::seesText(host, "local address 02:02:02:02:02:02"));
    EXPECT_TRUE(testsupport::seesText(guest, "local address 01:01:01:01:01:01"));
    testsupport::chat(host, guest);
}

TEST_F(LinksetupGames, AModemGameOneStationWaitsTheOtherDials) {
    TmuxScreen answerer(station(1), "./linksetup");
    TmuxScreen caller(station(2), "./linksetup");
    ASSERT_TRUE(testsupport::linksetupModemGame(answerer));
    ASSERT_TRUE(testsupport::waitForACall(answerer));
    // The caller picks the demo list's first modem, whose init string is AT&F, types
    // station one's number and dials.
    ASSERT_TRUE(testsupport::linksetupModemGame(caller));
    ASSERT_TRUE(testsupport::chooseModem(caller, 0, "Generic Hayes compatible"));
    ASSERT_TRUE(testsupport::dial(caller, 4, "555-0001"));
    // The init string goes before the dial command; both on one screen.
    ASSERT_TRUE(testsupport::awaitChecks(caller, [](const testsupport::ScreenCapture& shown) {
        EXPECT_NE(shown.rowOf("ATDT555-0001"), -1);
        EXPECT_NE(shown.rowOf("AT&F"), -1);
    })) << caller.report();
    EXPECT_TRUE(testsupport::seesText(answerer, "RING"));
    testsupport::chat(answerer, caller);
}

// The machine's own messages (here: the cable's port is taken) come on the emulated screen,
// where the driver's output is, not on the host's standard error hidden behind it.
TEST_F(LinksetupGames, AHostWhoseCablePortIsTakenIsToldSoOnTheScreen) {
    const int squatter = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(squatter, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(cable_)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(squatter, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(squatter, 1), 0);

    TmuxScreen host(station(1), "./linksetup");
    ASSERT_TRUE(testsupport::linksetupSerialGame(host, true));
    EXPECT_TRUE(
        testsupport::seesText(host, "machine.conf: [com1] line: cannot listen on 127.0.0.1:" + cable_));
    EXPECT_TRUE(testsupport::seesText(host, "use; the port has no line"));  // the screen wraps at 80
    ::close(squatter);
}

}  // namespace
