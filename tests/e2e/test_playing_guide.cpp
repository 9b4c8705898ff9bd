// The player's guide, docs/playing.md, run as written: its marked command blocks
// (`<!-- run: NAME -->` before a fenced block) are run with bash from a scratch copy of the
// source folder, each "machine" with a home folder of its own, and the lines it says the
// player sees (`<!-- screen: NAME -->`) must be on the screen. Loopback only: the guide's
// example addresses (192.0.2.x, 0.0.0.0) are taken as 127.0.0.1. Its port numbers (and the
// demo's and make-game-dir.sh's, which it relies on) are moved to free ones of each test, so
// that tests, and test runs of other checkouts, never meet on a port.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/players.hpp"
#include "tests/support/network.hpp"
#include "tests/support/process.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/tmux_screen.hpp"
#include "tests/support/wait.hpp"

namespace {

using testsupport::TmuxScreen;

const std::filesystem::path kSource = VORRINDALE_SOURCE_DIR;

// The guide's marked blocks by their markers ("run: lan-one", "screen: lan"), their common
// indentation removed.
std::map<std::string, std::string> GuideBlocks() {
    std::ifstream in(kSource / "docs" / "playing.md");
    std::map<std::string, std::string> blocks;
    const std::regex marker(R"(^\s*<!-- ((run|screen): [a-z0-9-]+) -->\s*$)");
    std::string line, pending, block;
    std::size_t indent = 0;
    bool inside = false;
    while (std::getline(in, line)) {
        std::smatch found;
        const std::size_t start = line.find_first_not_of(' ');
        const bool fence = start != std::string::npos && line.compare(start, 3, "```") == 0;
        if (inside) {
            if (fence) {
                blocks[pending] = block;
                inside = false;
                pending.clear();
            } else {
                block += (line.size() > indent ? line.substr(indent) : "") + "\n";
            }
        } else if (std::regex_match(line, found, marker)) {
            pending = found[1];
        } else if (fence && !pending.empty()) {
            inside = true;
            indent = start;
            block.clear();
        }
    }
    return blocks;
}

// The guide's example addresses, on this machine's loopback.
std::string OnLoopback(std::string text) {
    text = std::regex_replace(text, std::regex(R"(192\.0\.2\.0/24)"), "127.0.0.0/8");
    return std::regex_replace(text, std::regex(R"(\b(0\.0\.0\.0|192\.0\.2\.[0-9]+)\b)"), "127.0.0.1");
}

// Text without its blanks and line ends: a line the screen wrapped at the 80th column
// (where a blank may fall at the end of a row) still reads the same.
std::string WithoutBlanks(const std::string& text) {
    std::string kept;
    for (const char character : text) {
        if (character != ' ' && character != '\n') kept += character;
    }
    return kept;
}

class PlayingGuide : public testing::Test {
protected:
    PlayingGuide() {
        // The guide's ports: the cable, the two modems and the two machines' cable and modems
        // (TCP), the relay and the IPX group (UDP).
        for (const char* port : {"2600", "2601", "2602", "2700", "2701", "2702"}) ownPort(port, SOCK_STREAM);
        for (const char* port : {"2130", "21213"}) ownPort(port, SOCK_DGRAM);
        // The source folder as the guide's commands see it: scripts, demo and the built programs.
        std::filesystem::create_directories(source_ / "build");
        std::filesystem::create_directory_symlink(testsupport::programDirectory(), source_ / "build" / "bin");
        for (const char* folder : {"scripts", "demo"}) {
            std::filesystem::copy(kSource / folder, source_ / folder);
        }
        for (const char* file : {"scripts/make-game-dir.sh", "demo/machine.conf"}) {
            testsupport::writeFile(source_ / file, withOwnPorts(testsupport::readFile(source_ / file)));
        }
    }

    void ownPort(const std::string& guidePort, int socketType) {
        std::string port;
        do {
            port = std::to_string(testsupport::freePort(socketType));
        } while (std::find_if(ports_.begin(), ports_.end(),
                              [&port](const auto& own) { return own.second == port; }) != ports_.end());
        ports_[guidePort] = port;
    }

    std::string withOwnPorts(const std::string& text) const {
        std::string result;
        const std::regex number(R"(\b[0-9]{4,5}\b)");
        auto from = text.cbegin();
        for (std::sregex_iterator match(text.begin(), text.end(), number), end; match != end; ++match) {
            result.append(from, text.cbegin() + match->position());
            const auto own = ports_.find(match->str());
            result += own != ports_.end() ? own->second : match->str();
            from = text.cbegin() + match->position() + match->length();
        }
        return result.append(from, text.cend());
    }

    // The block after `<!-- run: NAME -->`, as a script file; fails the test when the guide has none.
    std::filesystem::path script(const std::string& name) {
        const auto found = blocks_.find("run: " + name);
        EXPECT_NE(found, blocks_.end()) << "docs/playing.md has no block marked run: " << name;
        const std::filesystem::path path = scratch_.path() / (name + ".sh");
        testsupport::writeFile(
            path, "set -e\n" + withOwnPorts(OnLoopback(found == blocks_.end() ? "false\n" : found->second)));
        return path;
    }

    std::string home(const std::string& machine) const { return (scratch_.path() / machine).string(); }

    // Runs the blocks on `machine` (its own home folder), each to its end; false when one fails.
    bool run(const std::string& machine, const std::vector<std::string>& names) {
        std::filesystem::create_directories(home(machine));
        for (const std::string& name : names) {
            if (!runScript(machine, script(name))) return false;
        }
        return true;
    }
    bool runScript(const std::string& machine, const std::filesystem::path& path) {
        const auto result = testsupport::runProgram(
            source_, {"/usr/bin/env", "HOME=" + home(machine), "bash", path.string()});
        EXPECT_EQ(result.exitCode, 0) << path.filename() << ":\n" << result.output;
        return result.exitCode == 0;
    }

    // Runs the block on `machine` to its end and expects every line of the block after
    // `<!-- screen: SCREEN -->` in what it printed.
    void expectOutput(const std::string& machine, const std::string& name, const std::string& screen) {
        const auto found = blocks_.find("screen: " + screen);
        ASSERT_NE(found, blocks_.end()) << "docs/playing.md has no block marked screen: " << screen;
        const auto result = testsupport::runProgram(
            source_, {"/usr/bin/env", "HOME=" + home(machine), "bash", script(name).string()});
        ASSERT_EQ(result.exitCode, 0) << name << ":\n" << result.output;
        std::istringstream lines(found->second);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty()) {
                EXPECT_NE(result.output.find(line), std::string::npos) << line << "\n" << result.output;
            }
        }
    }

    // Starts a block on `machine` in a terminal of its own.
    std::unique_ptr<TmuxScreen> start(const std::string& machine, const std::string& name) {
        std::filesystem::create_directories(home(machine));
        return std::make_unique<TmuxScreen>(source_,
                                            "HOME=" + home(machine) + " bash " + script(name).string());
    }

    // Every line of the block after `<!-- screen: NAME -->` is on the screen.
    void expectScreen(TmuxScreen& screen, const std::string& name) {
        const auto found = blocks_.find("screen: " + name);
        ASSERT_NE(found, blocks_.end()) << "docs/playing.md has no block marked screen: " << name;
        std::istringstream lines(found->second);
        for (std::string line; std::getline(lines, line);) {
            if (line.empty()) continue;
            const bool seen = screen.await([&line](const testsupport::ScreenCapture& shown) {
                return WithoutBlanks(shown.text()).find(WithoutBlanks(line)) != std::string::npos;
            });
            EXPECT_TRUE(seen) << name << ": waiting for \"" << line << "\"\n" << screen.report();
        }
    }

    // Two players on a network: setup's "Network game" in both, then the chat.
    void networkGame(const std::string& one, const std::string& oneBlock, const std::string& two,
                     const std::string& twoBlock) {
        auto first = start(one, oneBlock);
        auto second = start(two, twoBlock);
        ASSERT_TRUE(testsupport::setupNetworkGame(*first));
        ASSERT_TRUE(testsupport::seesText(*first, "questrun: type a line"));
        ASSERT_TRUE(testsupport::setupNetworkGame(*second));
        testsupport::chat(*first, *second);
        expectScreen(*second, "lan");
    }

    // A null-modem game: linksetup in both, COM1, one hosts and the other joins; then the chat.
    void cableGame(const std::string& hostMachine, const std::string& hostStart,
                   const std::string& guestMachine, const std::string& guestStart) {
        auto host = start(hostMachine, hostStart);
        auto guest = start(guestMachine, guestStart);
        ASSERT_TRUE(testsupport::linksetupSerialGame(*host, true));
        ASSERT_TRUE(testsupport::linksetupSerialGame(*guest, false));
        expectScreen(*host, "serial");
        expectScreen(*guest, "serial");
        testsupport::chat(*host, *guest);
    }

    // A modem game: station one of `answerer` waits for a call, `caller` (started with the
    // block `callerStart`) picks the list's first modem and dials station one's number.
    void modemGame(const std::string& answererMachine, const std::string& callerMachine,
                   const std::string& callerStart) {
        auto answerer = start(answererMachine, "serial-one");
        auto caller = start(callerMachine, callerStart);
        ASSERT_TRUE(testsupport::linksetupModemGame(*answerer));
        ASSERT_TRUE(testsupport::waitForACall(*answerer));
        ASSERT_TRUE(testsupport::linksetupModemGame(*caller));
        ASSERT_TRUE(testsupport::chooseModem(*caller, 0, "Generic Hayes compatible"));
        ASSERT_TRUE(testsupport::dial(*caller, 4, "555-0001"));
        expectScreen(*caller, "modem");
        EXPECT_TRUE(testsupport::seesText(*answerer, "RING"));
        testsupport::chat(*answerer, *caller);
    }

    std::map<std::string, std::string> ports_;  // the guide's port -> this test's
    testsupport::ScratchDirectory scratch_;
    const std::filesystem::path source_ = scratch_.path() / "source";
    const std::map<std::string, std::string> blocks_ = GuideBlocks();
};

TEST_F(PlayingGuide, AloneSetupSavesAndRunsTheGame) {
    ASSERT_TRUE(run("a", {"game-dir"}));
    auto screen = start("a", "alone");
    ASSERT_TRUE(testsupport::setupSaveAndRun(*screen));
    expectScreen(*screen, "alone");
    screen->sendKeys({"Escape"});
    EXPECT_TRUE(testsupport::seesText(*screen, "Done."));
}

TEST_F(PlayingGuide, OnALanTwoStationsOnOneMachineChat) {
    ASSERT_TRUE(run("a", {"game-dir", "game-dir-two"}));
    networkGame("a", "lan-one", "a", "lan-two");
}

TEST_F(PlayingGuide, OnALanTwoMachinesNamingTheirAddressesChat) {
    for (const char* machine : {"a", "b"}) ASSERT_TRUE(run(machine, {"game-dir", "lan-machines"}));
    networkGame("a", "lan-one", "b", "lan-one");
}

TEST_F(PlayingGuide, ThroughARelayTwoMachinesChat) {
    auto relay = start("relay", "relay");
    ASSERT_TRUE(testsupport::seesText(*relay, withOwnPorts("ipxrelay: listening on 127.0.0.1:2130")));
    for (const char* machine : {"a", "b"}) {
        ASSERT_TRUE(run(machine, {"game-dir", "relay-station"}));
    }
    networkGame("a", "lan-one", "b", "lan-one");
    EXPECT_TRUE(testsupport::seesText(*relay, "ipxrelay: registered"));
}

TEST_F(PlayingGuide, OverTheCableOnOneMachine) {
    ASSERT_TRUE(run("a", {"game-dir", "game-dir-two"}));
    cableGame("a", "serial-one", "a", "serial-two");
}

TEST_F(PlayingGuide, OverTheCableBetweenTwoMachines) {
    ASSERT_TRUE(run("a", {"game-dir", "cable-a"}));
    ASSERT_TRUE(run("b", {"game-dir", "cable-b"}));
    cableGame("a", "serial-one", "b", "serial-one");
}

TEST_F(PlayingGuide, OverAPtyTheSecondStationOpensTheFirstOnesPty) {
    ASSERT_TRUE(run("a", {"game-dir", "game-dir-two", "pty-one"}));
    {
        // linksetup: COM1 chosen, then saved on the way out.
        auto setting = start("a", "serial-one");
        ASSERT_TRUE(testsupport::seesText(*setting, "  Link Setup  "));
        for (const char* screen : {"  Serial Game  ", "  Select COM Port  ", "[ COM1]"}) {
            setting->sendKeys({"Enter"});
            ASSERT_TRUE(testsupport::seesText(*setting, screen));
        }
        for (const char* screen : {"  Link Setup  ", "  Save changes?  "}) {
            setting->sendKeys({"Escape"});
            ASSERT_TRUE(testsupport::seesText(*setting, screen));
        }
        setting->sendKeys({"Enter"});
        ASSERT_TRUE(setting->awaitEnd());
    }
    auto host = start("a", "pty-host");
    expectScreen(*host, "pty-host");
    // The name is whole once the cursor has left its line. The cursor is asked first: when it
    // is below the line in a capture taken after, the line's end had come before the capture.
    std::string shown;
    ASSERT_TRUE(testsupport::waitUntil([&] {
        const int cursorRow = host->cursorRow();
        const testsupport::ScreenCapture screen = host->capture();
        shown = screen.text();
        const int row = screen.rowOf("COM1: pty /dev/pts/");
        return row != -1 && cursorRow > row;
    })) << shown;
    std::smatch pty;
    ASSERT_TRUE(std::regex_search(shown, pty, std::regex("COM1: pty /dev/pts/([0-9]+)"))) << shown;
    // The player gives station two the name the screen shows.
    const std::filesystem::path block = script("pty-two");
    testsupport::writeFile(block, std::regex_replace(testsupport::readFile(block), std::regex("/dev/pts/N"),
                                                     "/dev/pts/" + pty[1].str()));
    ASSERT_TRUE(runScript("a", block));
    auto guest = start("a", "serial-two");
    ASSERT_TRUE(testsupport::linksetupSerialGame(*guest, false));
    testsupport::chat(*host, *guest);
}

TEST_F(PlayingGuide, ByModemOnOneMachine) {
    ASSERT_TRUE(run("a", {"game-dir", "game-dir-two"}));
    modemGame("a", "a", "serial-two");
}

TEST_F(PlayingGuide, ByModemBetweenTwoMachines) {
    ASSERT_TRUE(run("a", {"game-dir", "modem-a"}));
    ASSERT_TRUE(run("b", {"game-dir", "modem-b"}));
    modemGame("a", "b", "serial-one");
}

TEST_F(PlayingGuide, LookingAtTheTrafficOfALanGame) {
    if (!std::filesystem::exists("/usr/bin/tshark"))
        GTEST_SKIP() << "tshark is not installed (apt-get install tshark)";
    ASSERT_TRUE(run("a", {"game-dir", "game-dir-two", "capture"}));
    networkGame("a", "lan-one", "a", "lan-two");
    expectOutput("a", "capture-read", "capture");
}

// What the guide's troubleshooting quotes, brought about on purpose: each case a game
// directory's machine.conf (and config.ini's serial settings), the driver it runs, what
// runs beside it, and the guide's block that must then be on the screen.
TEST_F(PlayingGuide, TheTroublesItDescribesLookAsItSays) {
    const std::string relayPort = std::to_string(testsupport::freeUdpPort());
    const std::string takenPort = std::to_string(testsupport::freeTcpPort());
    const std::string nobody = std::to_string(testsupport::freeTcpPort());
    struct {
        const char* p_screen;
        std::string machineConf;
        std::string serial;
        std::string command;
        std::string beside;  // a program started first, in the same directory
        bool relay;          // an ipxrelay with one slot on relayPort, started before that
    } const cases[] = {
        {"no-ipx", "[ipx]\nenabled = false\n", "", "./lanhop questrun.exe", "", false},
        {"relay-silent", "[ipx]\nbackend = tunnel 127.0.0.1:" + nobody + "\n", "", "./lanhop questrun.exe",
         "", false},
        {"relay-full", "[ipx]\nbackend = tunnel 127.0.0.1:" + relayPort + "\n", "", "./lanhop questrun.exe",
         "./lanhop questrun.exe", true},
        {"port-in-use", "[com1]\nline = listen " + takenPort + "\n", "ioaddr = 0x3F8\r\nirq = 4\r\n",
         "./wirehop directmaster questrun.exe", "./wirehop directmaster questrun.exe", false},
        {"busy", "[com2]\nline = modem\n[modem]\nphonebook = 5550001=127.0.0.1:" + nobody + "\n",
         "phonenum = 555-0001\r\n", "./wirehop dial questrun.exe", "", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.p_screen);
        const std::filesystem::path directory = testsupport::makeGameDirectory(
            scratch_.path() / testCase.p_screen, {"lanhop", "wirehop", "questrun", "ipxrelay"},
            testCase.machineConf);
        testsupport::writeFile(directory / "config.ini", "[serial]\r\n" + testCase.serial);
        std::unique_ptr<testsupport::Process> relay;
        if (testCase.relay) {
            relay = std::make_unique<testsupport::Process>(
                directory, std::vector<std::string>{"./ipxrelay", "--port", relayPort, "--slots", "1"});
            ASSERT_TRUE(
                testsupport::waitUntil([&] { return testsupport::udpPortTaken(std::stoi(relayPort)); }));
        }
        std::unique_ptr<TmuxScreen> beside;
        if (!testCase.beside.empty()) {
            beside = std::make_unique<TmuxScreen>(directory, testCase.beside);
            ASSERT_TRUE(testsupport::seesText(*beside, "DirectTalk Handle"));
        }
        TmuxScreen screen(directory, testCase.command);
        expectScreen(screen, testCase.p_screen);
    }
}

}  // namespace
