// What a player does in setup and linksetup to start a game, as keys typed into a tmux
// window, and the chat of two players once their games run. Shared by the end-to-end tests
// that play whole games.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/support/tmux_screen.hpp"
#include "tests/support/wait.hpp"

namespace testsupport {

// Waits for `text`; the screen so far in the failure message.
inline bool seesText(TmuxScreen& screen, const std::string& text,
                     std::chrono::milliseconds deadline = kWaitLimit) {
    const bool seen = screen.awaitText(text, deadline);
    EXPECT_TRUE(seen) << "waiting for \"" << text << "\"\n" << screen.report();
    return seen;
}

// Moves the highlight `downs` items down and waits for the item's help text on the bottom line.
inline bool highlight(TmuxScreen& screen, int downs, const std::string& help) {
    screen.sendKeys(std::vector<std::string>(static_cast<std::size_t>(downs), "Down"));
    return seesText(screen, help);
}

// setup's main menu -> "Network game" (lanhop and the game).
inline bool setupNetworkGame(TmuxScreen& screen) {
    if (!seesText(screen, "  Main Menu  ") ||
        !highlight(screen, 3, "Configure and run a networked IPX game.")) {
        return false;
    }
    screen.sendKeys({"Enter"});
    return true;
}

// setup's main menu -> "Save and run" (the game alone).
inline bool setupSaveAndRun(TmuxScreen& screen) {
    if (!seesText(screen, "  Main Menu  ") || !highlight(screen, 7, "Save all changes and run Vorrindale")) {
        return false;
    }
    screen.sendKeys({"Enter"});
    return true;
}

// linksetup -> "Serial game (null modem)" -> COM port COM1 -> "Host the game" or "Join the game".
inline bool linksetupSerialGame(TmuxScreen& screen, bool host) {
    if (!seesText(screen, "  Link Setup  ")) return false;
    screen.sendKeys({"Enter"});
    if (!seesText(screen, "  Serial Game  ")) return false;
    screen.sendKeys({"Enter"});
    if (!seesText(screen, "  Select COM Port  ")) return false;
    screen.sendKeys({"Enter"});
    if (!seesText(screen, "[ COM1]")) return false;
    const bool highlighted = host ? highlight(screen, 4, "Start the game here")
                                  : highlight(screen, 5, "Join the game your friend hosts");
    if (highlighted) screen.sendKeys({"Enter"});
    return highlighted;
}

// linksetup -> "Modem game" (the port items' default, COM2).
inline bool linksetupModemGame(TmuxScreen& screen) {
    if (!seesText(screen, "  Link Setup  ")) return false;
    screen.sendKeys({"Down", "Enter"});
    return seesText(screen, "  Modem Game  ");
}

// The modem game screen -> "Wait for a call", until the driver waits.
inline bool waitForACall(TmuxScreen& screen) {
    if (!highlight(screen, 7, "Wait for your friend's call")) return false;
    screen.sendKeys({"Enter"});
    return seesText(screen, "Waiting for caller.");
}

// The modem game screen -> "Modem strings" -> the `modem`th modem of the list (0: the first)
// -> back to the modem game screen.
inline bool chooseModem(TmuxScreen& screen, int modem, const std::string& name) {
    if (!highlight(screen, 4, "Choose your modem and the commands that are sent to it.")) return false;
    screen.sendKeys({"Enter"});
    if (!seesText(screen, "  Setup Modem Strings  ")) return false;
    screen.sendKeys({"Enter"});
    if (!seesText(screen, "  Choose Modem Type  ") ||
        !highlight(screen, 2 + modem, "Hit ENTER to select this modem.")) {
        return false;
    }
    screen.sendKeys({"Enter"});
    if (!seesText(screen, "Modem type: " + name)) return false;
    screen.sendKeys({"Escape"});
    return seesText(screen, "  Modem Game  ");
}

// The modem game screen with the highlight on the item `fromItem` (0: COM port; 4: Modem
// strings) -> the phone number typed -> "Dial".
inline bool dial(TmuxScreen& screen, int fromItem, const std::string& number) {
    if (!highlight(screen, 5 - fromItem, "Enter the phone number of your friend's modem.")) return false;
    screen.sendKeys({number, "Down"});
    if (!seesText(screen, "Call your friend's number")) return false;
    screen.sendKeys({"Enter"});
    return true;
}

// Both games run: a line typed in each appears in the other; then both players leave
// ("/quit": Esc, too, when the screen takes single keys) and the drivers end.
inline void chat(TmuxScreen& one, TmuxScreen& two) {
    for (TmuxScreen* screen : {&one, &two}) {
        if (!seesText(*screen, "questrun: type a line")) return;
    }
    // Lines shorter than 15 characters: tmux types a line at once, and the PC's keyboard
    // buffer holds 15 keys. A cable over TCP may still be connecting when both games are up (the joining side
    // tries every 250 ms), and what is sent meanwhile is lost, so a player says it again.
    const auto say = [](TmuxScreen& from, TmuxScreen& to, const std::string& line) {
        for (int attempt = 0; attempt < 5; attempt++) {
            from.sendKeys({line, "Enter"});
            if (to.awaitText("peer: " + line, std::chrono::seconds(2))) return;
        }
        seesText(to, "peer: " + line);
    };
    say(one, two, "hello from one");
    say(two, one, "and from two");
    for (TmuxScreen* screen : {&one, &two}) {
        screen->sendKeys({"/quit", "Enter"});
        seesText(*screen, "Done.");
        EXPECT_TRUE(screen->awaitEnd());
        EXPECT_EQ(screen->exitStatus(), 0);
    }
}

}  // namespace testsupport
