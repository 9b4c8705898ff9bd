// Two-player games started from linksetup as two players start them on one machine: two game
// directories made from demo/ (station two's machine.conf changed as scripts/run-demo.sh
// changes it, on ports of this test alone), each in a tmux window of its own, keys typed,
// and the two questrun chats exchanging a line in each direction.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/network.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tmux_screen.hpp"

namespace {

using testsupport::TmuxScreen;

const std::filesystem::path kDemo = std::filesystem::path(VORRINDALE_SOURCE_DIR) / "demo";

// `text` with its one `from` replaced; a demo file that no longer holds `from` fails the test,
// as scripts/run-demo.sh and the README rely on these lines too.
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
        conf = ReplaceOnce(conf, "line = listen 2600\n",
                           number == 1 ? "line = listen " + cable_ + "\n"
                                       : "line = connect 127.0.0.1:" + cable_ + "\n");
        conf = ReplaceOnce(conf, "listen = 2601\n", "listen = " + (number == 1 ? ring1_ : ring2_) + "\n");
        conf = ReplaceOnce(conf, "5550001=127.0.0.1:2601, 5550002=127.0.0.1:2602",
                           "5550001=127.0.0.1:" + ring1_ + ", 5550002=127.0.0.1:" + ring2_);
        testsupport::writeFile(directory / "machine.conf", conf);
        return directory;
    }

    // Both chats are up: a line typed in each appears in the other; then both players leave
    // ("/quit": Esc, too, when the screen takes single keys).
    static void chat(TmuxScreen& one, TmuxScreen& two) {
        for (TmuxScreen* screen : {&one, &two}) {
            ASSERT_TRUE(screen->awaitText("questrun: type a line", std::chrono::seconds(60))) << screen->last().text();
        }
        one.sendKeys({"hello from one", "Enter"});
        EXPECT_TRUE(two.awaitText("peer: hello from one")) << two.last().text();
        two.sendKeys({"and from two", "Enter"});
        EXPECT_TRUE(one.awaitText("peer: and from two")) << one.last().text();
        for (TmuxScreen* screen : {&one, &two}) {
            screen->sendKeys({"/quit", "Enter"});
            EXPECT_TRUE(screen->awaitText("Done.")) << screen->last().text();
            EXPECT_TRUE(screen->awaitEnd());
            EXPECT_EQ(screen->exitStatus(), 0);
        }
    }

    testsupport::ScratchDirectory scratch_;
    const std::string cable_ = std::to_string(testsupport::freeTcpPort());
    const std::string ring1_ = std::to_string(testsupport::freeTcpPort());
    const std::string ring2_ = std::to_string(testsupport::freeTcpPort());
};

TEST_F(LinksetupGames, ANullModemGameOverTheCableOnCom1) {
    TmuxScreen host(station(1), "./linksetup");
    TmuxScreen guest(station(2), "./linksetup");
    // Both players: "Serial game (null modem)", COM port COM1 (the cable), then host or join.
    for (TmuxScreen* screen : {&host, &guest}) {
        ASSERT_TRUE(screen->awaitText("  Link Setup  ")) << screen->last().text();
        screen->sendKeys({"Enter"});
        ASSERT_TRUE(screen->awaitText("  Serial Game  ")) << screen->last().text();
        screen->sendKeys({"Enter"});
        ASSERT_TRUE(screen->awaitText("  Select COM Port  ")) << screen->last().text();
        screen->sendKeys({"Enter"});
        ASSERT_TRUE(screen->awaitText("[ COM1]")) << screen->last().text();
    }
    host.sendKeys({"Down", "Down", "Down", "Down"});
    ASSERT_TRUE(host.awaitText("Start the game here")) << host.last().text();
    host.sendKeys({"Enter"});
    guest.sendKeys({"Down", "Down", "Down", "Down", "Down"});
    ASSERT_TRUE(guest.awaitText("Join the game your friend hosts")) << guest.last().text();
    guest.sendKeys({"Enter"});
    // The host runs wirehop directmaster, the guest directslave: their fixed addresses.
    EXPECT_TRUE(host.awaitText("local address 02:02:02:02:02:02", std::chrono::seconds(20))) << host.last().text();
    EXPECT_TRUE(guest.awaitText("local address 01:01:01:01:01:01", std::chrono::seconds(20))) << guest.last().text();
    chat(host, guest);
}

TEST_F(LinksetupGames, AModemGameOneStationWaitsTheOtherDials) {
    TmuxScreen answerer(station(1), "./linksetup");
    TmuxScreen caller(station(2), "./linksetup");
    // Both players: "Modem game" on COM2, the modem (the port items' default).
    for (TmuxScreen* screen : {&answerer, &caller}) {
        ASSERT_TRUE(screen->awaitText("  Link Setup  ")) << screen->last().text();
        screen->sendKeys({"Down", "Enter"});
        ASSERT_TRUE(screen->awaitText("  Modem Game  ")) << screen->last().text();
    }
    answerer.sendKeys({"Down", "Down", "Down", "Down", "Down", "Down", "Down"});
    ASSERT_TRUE(answerer.awaitText("Wait for your friend's call")) << answerer.last().text();
    answerer.sendKeys({"Enter"});
    ASSERT_TRUE(answerer.awaitText("Waiting for caller.", std::chrono::seconds(20))) << answerer.last().text();

    // The caller picks the demo list's first modem, whose init string is AT&F, types
    // station one's number and dials.
    caller.sendKeys({"Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(caller.awaitText("  Setup Modem Strings  ")) << caller.last().text();
    caller.sendKeys({"Enter"});
    ASSERT_TRUE(caller.awaitText("  Choose Modem Type  ")) << caller.last().text();
    caller.sendKeys({"Down", "Down"});
    ASSERT_TRUE(caller.awaitText("Hit ENTER to select this modem.")) << caller.last().text();
    caller.sendKeys({"Enter"});
    ASSERT_TRUE(caller.awaitText("Modem type: Generic Hayes compatible")) << caller.last().text();
    caller.sendKeys({"Escape"});
    ASSERT_TRUE(caller.awaitText("  Modem Game  ")) << caller.last().text();
    caller.sendKeys({"Down"});
    ASSERT_TRUE(caller.awaitText("Enter the phone number of your friend's modem.")) << caller.last().text();
    caller.sendKeys({"555-0001", "Down"});
    ASSERT_TRUE(caller.awaitText("Call your friend's number")) << caller.last().text();
    caller.sendKeys({"Enter"});

    ASSERT_TRUE(caller.awaitText("ATDT555-0001", std::chrono::seconds(20))) << caller.last().text();
    EXPECT_NE(caller.last().text().find("AT&F"), std::string::npos) << caller.last().text();
    EXPECT_TRUE(answerer.awaitText("RING", std::chrono::seconds(20))) << answerer.last().text();
    chat(answerer, caller);
}

}  // namespace
