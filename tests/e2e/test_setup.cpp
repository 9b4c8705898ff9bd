// setup as a player runs it: the real program in a game directory, in tmux, keys sent with
// send-keys and the screen read back as cells (character and colours).
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/setup/expected_screens.hpp"
#include "tests/support/network.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/screen_checks.hpp"
#include "tests/support/tmux_screen.hpp"

namespace {

using testsupport::awaitChecks;
using testsupport::readFile;
using testsupport::ScreenCapture;
using testsupport::TmuxScreen;
using testsupport::writeFile;

const std::string SHADE = "\u2592";  // the backdrop's medium shade

using namespace testsupport;
const char* const KEYS = TEST_KEYS;
// The default config.ini. Setup opens the main menu directly with it, and tests compare the file
// with this text to show that nothing was written.
const std::string& CONFIG = TEST_CONFIG;

// Turns the distance between two menu positions into key presses ending in Enter: from 0 to 2
// gives Down, Down, Enter, and equal positions give Enter alone. It doesn't look at the screen, so
// `from` must be the item highlighted at that moment.
std::vector<std::string> Choose(int from, int to) {
    std::vector<std::string> keys(static_cast<size_t>(std::abs(to - from)), to > from ? "Down" : "Up");
    keys.push_back("Enter");
    return keys;
}

// Holds what the setup tests share: a game directory below scratch_, a start that waits for the
// main menu, two ways to press Esc, and checks for the normal and error frames. The directory has
// the same name at each call, so a test that loops removes it before the next round.
class SetupInTmux : public testing::Test {
protected:
    // A game directory with the programs under their own names (DOS finds LANHOP.EXE as
    // lanhop), the demo's configuration and a network of this test alone.
    std::filesystem::path gameDirectory(const std::string& config = CONFIG, bool withSoundTool = true) {
        // A free port for each directory keeps tests that run side by side off each other's
        // network.
        const std::string machineConf =
            "[ipx]\nbackend = lan\nport = " + std::to_string(testsupport::freeUdpPort()) + "\n";
        const std::filesystem::path directory = scratch_.path() / "game";
        if (withSoundTool) {
            testsupport::makeGameDirectory(directory, {"setup", "lanhop", "questrun", "wirehop", "setsound"},
                                           machineConf);
        } else {
            testsupport::makeGameDirectory(directory, {"setup", "lanhop", "questrun", "wirehop"},
                                           machineConf);
        }
        writeFile(directory / "config.ini", config);
        return directory;
    }
    // Fits only a configuration whose sound set-up is done, as the main menu must be the first
    // screen to wait for. The check is an EXPECT because gtest's ASSERT macros can't be used in a
    // function that returns a value; after a failure the caller still gets its screen.
    std::unique_ptr<TmuxScreen> start(const std::filesystem::path& directory) {
        auto screen = std::make_unique<TmuxScreen>(directory, "./setup");
        EXPECT_TRUE(screen->awaitText("  Main Menu  ")) << screen->last().text();
        return screen;
    }
    // Leaves the main menu when nothing was changed: setup ends at once.
    static void leave(TmuxScreen& screen) {
        // With a changed setting, this Esc would lead to the save prompt instead and the wait for
        // the end would fail. The exit status is read after the end has been seen.
        screen.sendKeys({"Escape"});
        EXPECT_TRUE(screen.awaitEnd()) << screen.capture().text();
        EXPECT_EQ(screen.exitStatus(), 0);
    }
    // Esc alone: a terminal sends Esc and the next key's sequence as one Alt key when they
    // come together, so each Esc waits for the screen it leads to.
    static void escapeTo(TmuxScreen& screen, const std::string& text) {
        // The text must be one that the screen being left doesn't show, or the wait passes before
        // Esc has taken effect.
        screen.sendKeys({"Escape"});
        EXPECT_TRUE(screen.awaitText(text)) << screen.last().text();
    }
    // Positions are column, row, length. Attributes are PC text bytes, background in the high
    // digit and foreground in the low one: 79h is bright blue on light grey. The title fills
    // columns 13 to 49, and the two shade cells checked are opposite corners of rows 1 to 23.
    static void expectNormalFrame(const ScreenCapture& screen) {
        EXPECT_TRUE(screen.hasAttribute(0, 0, 13, 0x79));
        EXPECT_EQ(screen.textAt(13, 0, 37), "Vorrindale Setup v1.0 (c) 1996 Ostrel");
        EXPECT_TRUE(screen.hasAttribute(13, 0, 37, 0x71));
        EXPECT_EQ(screen.cell(0, 1).character, SHADE);
        EXPECT_EQ(screen.cell(0, 1).attribute(), 0x08);
        EXPECT_EQ(screen.cell(79, 23).attribute(), 0x08);
        EXPECT_EQ(screen.cell(0, 24).attribute(), 0x79);
    }
    // The error frame: red title and status lines around a red shade, the message in its box.
    static void expectErrorFrame(const ScreenCapture& screen, const std::string& message) {
        // rowOf gives -1 for text that is on no row.
        EXPECT_NE(screen.rowOf(message), -1) << screen.text();
        EXPECT_TRUE(screen.hasAttribute(0, 0, 80, 0xCE));
        EXPECT_EQ(screen.cell(0, 1).character, SHADE);
        EXPECT_EQ(screen.cell(0, 1).attribute(), 0x04);
        // Centred: 28 characters in 80 columns leave 26 on the left.
        EXPECT_EQ(screen.textAt(26, 24, 28), "Press any key to continue...");
        EXPECT_TRUE(screen.hasAttribute(0, 24, 80, 0xCE));
    }

    // Outlives the terminals, which are local to the test bodies and run inside this directory.
    testsupport::ScratchDirectory scratch_;
};

TEST_F(SetupInTmux, TheMainMenuShowsEveryItemInTheFrameColours) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    // "Main Menu" can show before the rest of the screen is drawn: wait for the last rows too.
    EXPECT_TRUE(screen->await([](const ScreenCapture& capture) {
        // Plain comparisons rather than EXPECTs: a row not drawn yet means another look, not a
        // failure. The same rows are checked again below, where a mismatch is reported by item.
        for (const MenuRow& row : MAIN_MENU_ROWS) {
            const int length = static_cast<int>(std::string(row.text).size());
            if (capture.textAt(MENU_TEXT_COLUMN, row.row, length) != row.text) return false;
        }
        return capture.cell(0, 24).attribute() == 0x79;
    })) << screen->last().text();
    // A reference to the capture that ended the wait, so the checks on it come before the next key
    // is sent.
    const ScreenCapture& menu = screen->last();
    expectNormalFrame(menu);
    EXPECT_EQ(menu.textAt(32, 4, 13), "  Main Menu  ");
    // The box's top edge covers columns 20 to 56. The 13-character title is centred in it: 20 +
    // (37 - 13) / 2 = 32.
    EXPECT_TRUE(menu.hasAttribute(20, 4, 37, 0x1E));
    for (const MenuRow& row : MAIN_MENU_ROWS) {
        const int length = static_cast<int>(std::string(row.text).size());
        EXPECT_EQ(menu.textAt(MENU_TEXT_COLUMN, row.row, length), row.text);
        EXPECT_TRUE(menu.hasAttribute(MENU_TEXT_COLUMN, row.row, length, row.attribute)) << row.text;
    }
    EXPECT_EQ(menu.cell(20, 7).character, "\u251C");  // the divider joins the box's sides
    // Column 57 is the first one right of the box (20 + 37), and row 5 is one below its top edge.
    EXPECT_EQ(menu.cell(57, 5).attribute(), 0x00);    // the shadow
    // The help line is centred with the odd column going to the right: (80 - 49) / 2 gives 15.
    // Only the text has its own colour; the cells before it keep the frame's.
    EXPECT_EQ(menu.textAt(15, 24, 49), "Setup the sound that will be used on this system.");
    EXPECT_TRUE(menu.hasAttribute(15, 24, 49, 0x70));
    EXPECT_TRUE(menu.hasAttribute(0, 24, 15, 0x79));

    // The highlight moves, then the help line changes: the checks wait for both.
    screen->sendKeys({"Down"});
    EXPECT_TRUE(awaitChecks(*screen, [](const ScreenCapture& s) {
        EXPECT_TRUE(s.hasAttribute(22, 9, 18, 0x21));
        // 64 characters centred in 80 columns start at column 8. The comparison covers the whole
        // row, so a remnant of the previous help line would fail it.
        EXPECT_EQ(s.rowText(24),
                  std::string(8, ' ') + "Customize the keys on the keyboard for your personal preference.");
    })) << screen->report();

    // Nothing changed: no prompt, nothing written
    leave(*screen);
    EXPECT_EQ(readFile(directory / "config.ini"), CONFIG);
    EXPECT_FALSE(std::filesystem::exists(directory / "control.txt"));
}

// Esc at the prompt must act like No: setup still ends with status 0, but neither file is written.
TEST_F(SetupInTmux, TheSavePromptWritesOnYesOnly) {
    for (const char* answer : {"Yes", "No", "Esc"}) {
        SCOPED_TRACE(answer);
        const auto directory = gameDirectory();
        {
            // The inner block closes the terminal before the files are checked and the directory
            // is removed.
            auto screen = start(directory);
            screen->sendKeys(Choose(SOUND, OPTIONS));
            // Seeing the old value first proves that the Enter below is what changes it.
            ASSERT_TRUE(screen->awaitText("Head bobbing: [YES]"));
            screen->sendKeys({"Enter"});
            ASSERT_TRUE(screen->awaitText("Head bobbing: [NO ]"));
            escapeTo(*screen, "  Main Menu  ");
            escapeTo(*screen, "  Save changes?  ");
            const std::string answerKeys = std::string(answer) == "Esc" ? "Escape" : "Enter";
            // The prompt opens on Yes, so Enter alone saves, and No is one step down.
            if (std::string(answer) == "No") screen->sendKeys({"Down"});
            screen->sendKeys({answerKeys});
            EXPECT_TRUE(screen->awaitEnd());
            EXPECT_EQ(screen->exitStatus(), 0);
            // The banner is the last thing setup shows
            EXPECT_NE(screen->capture().rowOf("Ostrel Generic Setup v1.0 (c) 1996 Ostrel"), -1);
        }
        const bool writes = std::string(answer) == "Yes";
        // The file stores the opposite of what the screen shows: head bobbing NO is boboff = 1.
        // Including the line end keeps a longer number from matching.
        EXPECT_EQ(readFile(directory / "config.ini").find("boboff = 1\r\n") != std::string::npos, writes);
        EXPECT_EQ(std::filesystem::exists(directory / "control.txt"), writes);
        // The next round uses the same path, and the control.txt written for Yes must not be there
        // when No is checked.
        std::filesystem::remove_all(directory);
    }
}

TEST_F(SetupInTmux, AKeyIsCapturedForOneActionAndLandsInKeys1) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    screen->sendKeys(Choose(SOUND, KEYBOARD));
    // The page's last line, below its actions, shows the page drawn whole: then no action of
    // the next page can still come.
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& page) {
        EXPECT_NE(page.rowOf("  Configure Keyboard  "), -1);
        EXPECT_NE(page.rowOf("Hit ESC to exit."), -1);
        EXPECT_EQ(page.textAt(19, 6, 30), "Forward                  UP   ");
        EXPECT_TRUE(page.hasAttribute(19, 6, 30, 0x1A));
        EXPECT_EQ(page.rowOf("Spell rune 9"), -1);
    })) << screen->report();
    // Three Downs lead from the page's opening position to Forward. The page must be complete
    // before this, as the keys go by position.
    screen->sendKeys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("Press the key that you wish"));
    screen->sendKeys({"w"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& page) {
        // The name takes 25 columns and the key 5, so the blanks after W also show that the longer
        // UP was cleared. The colour changes from 1Ah to 21h because Forward is now the
        // highlighted line.
        EXPECT_EQ(page.textAt(19, 6, 30), "Forward                  W    ");
        EXPECT_TRUE(page.hasAttribute(19, 6, 30, 0x21));
    })) << screen->report();
    // Previous page from the first shows the last
    screen->sendKeys({"Up", "Up", "Enter"});
    ASSERT_TRUE(screen->awaitText("Gamma correct        ALT+G"));
    escapeTo(*screen, "  Main Menu  ");
    escapeTo(*screen, "  Save changes?  ");
    screen->sendKeys({"Enter"});
    // The files are read only after setup has ended, when saving is surely over.
    EXPECT_TRUE(screen->awaitEnd());
    // One captured key is saved in two forms: as part of the hexadecimal keys1 value in
    // config.ini, and by name in control.txt, where an unchanged Forward reads UP.
    EXPECT_NE(readFile(directory / "config.ini").find("keys1 = 11D0CBCD"), std::string::npos);
    EXPECT_NE(readFile(directory / "control.txt").find("Forward\t\t^009:W^007\r\n"), std::string::npos);
}

TEST_F(SetupInTmux, SoundAndOptionsScreensShowAndStoreTheirValues) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    screen->sendKeys(Choose(SOUND, SOUND));
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& s) {
        EXPECT_NE(s.rowOf("Music type:  No music"), -1);
        EXPECT_NE(s.rowOf("  Setup sound  "), -1);
        EXPECT_NE(s.rowOf("Setup sound drivers"), -1);
    })) << screen->report();
    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& s) {
        EXPECT_NE(s.rowOf("  Setup music type  "), -1);
        EXPECT_NE(s.rowOf("Music from the CD drive"), -1);
    })) << screen->report();
    // Two Downs from the top choice select MIDI wavetable, which config.ini holds as musicType = 2
    // at the end.
    screen->sendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("Music type:  MIDI wavetable"));
    // The sound tool runs and the same screen comes back
    screen->sendKeys({"Up", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Sound Setup  ")) << screen->last().text();
    screen->sendKeys({"Escape"});
    ASSERT_TRUE(screen->awaitText("Music type:  MIDI wavetable"));
    screen->sendKeys({"Escape"});
    ASSERT_TRUE(screen->awaitText("  Main Menu  "));
    // Counting from SOUND is right again, because the main menu comes back with the highlight on
    // the sound item that was opened.
    screen->sendKeys(Choose(SOUND, OPTIONS));
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& s) {
        EXPECT_NE(s.rowOf("Head bobbing: [YES]"), -1);
        EXPECT_NE(s.rowOf("Return to main menu ..."), -1);
    })) << screen->report();
    // Goes past head bobbing to the return line, so the music type is the only change behind the
    // save prompt.
    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Main Menu  "));
    escapeTo(*screen, "  Save changes?  ");
    screen->sendKeys({"Enter"});
    EXPECT_TRUE(screen->awaitEnd());
    EXPECT_NE(readFile(directory / "config.ini").find("musicType = 2\r\n"), std::string::npos);
}

TEST_F(SetupInTmux, TheUpdatePagesWrapAndAMissingFileShowsTheErrorFrame) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    // No readme.txt exists yet, so opening the page must fail first.
    screen->sendKeys(Choose(SOUND, README));
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& error) {
        expectErrorFrame(error, "      Could not find README.TXT!");
        EXPECT_NE(error.rowOf("  Error !!!  "), -1);
    })) << screen->report();

    std::string readme;
    for (int i = 1; i <= 18; i++) readme += "line " + std::to_string(i) + "\r\n";
    readme += std::string(80, 'x') + "\r\n";
    // Written while setup is running: the file has to be looked for again each time the page is
    // opened.
    writeFile(directory / "readme.txt", readme);
    screen->sendKeys({"Space"});
    ASSERT_TRUE(awaitChecks(*screen, expectNormalFrame)) << screen->report();
    // The highlight is still on the same menu item after the error, so Enter alone tries again.
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& page) {
        EXPECT_NE(page.rowOf("  Information -- Page 1 of 2  "), -1);
        EXPECT_EQ(page.textAt(2, 2, 6), "line 1");
        // The highlighted line is padded to the full text width: 9 characters and 65 blanks make
        // 74.
        EXPECT_EQ(page.textAt(2, 20, 74), "Next page" + std::string(65, ' '));
    })) << screen->report();
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& page) {
        EXPECT_NE(page.rowOf("  Information -- Page 2 of 2  "), -1);
        EXPECT_EQ(page.textAt(2, 2, 7), "line 18");
        // The 80-character line is cut at 74 rather than wrapped. A blank and the box's side
        // follow, so the text can't run over the border.
        EXPECT_EQ(page.textAt(2, 3, 76), std::string(74, 'x') + " \u2502");
    })) << screen->report();
    // Next page on the last page goes round to the first; below, one item down, Previous page on
    // the first goes round to the last.
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("  Information -- Page 1 of 2  "));
    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Information -- Page 2 of 2  "));
    screen->sendKeys({"Escape"});
    ASSERT_TRUE(screen->awaitText("  Main Menu  "));
    leave(*screen);
}

TEST_F(SetupInTmux, TheFirstStartRunsTheSoundToolOrSaysItIsMissing) {
    for (const bool withTool : {false, true}) {
        SCOPED_TRACE(withTool ? "with the tool" : "without the tool");
        const auto directory = gameDirectory(KEYS, withTool);
        {
            // Not start(), which would wait for a main menu that isn't the first screen here.
            TmuxScreen screen(directory, "./setup");
            if (withTool) {
                ASSERT_TRUE(screen.awaitText("  Sound Setup  ")) << screen.last().text();
                screen.sendKeys({"Enter"});
                ASSERT_TRUE(screen.awaitText("  Sound device  "));
                screen.sendKeys({"Down", "Enter"});
                ASSERT_TRUE(screen.awaitText("Sound device: Sound Blaster"));
                screen.sendKeys({"Down", "Down", "Enter"});
            } else {
                ASSERT_TRUE(screen.awaitText("      Could not run SETSOUND.EXE!")) << screen.last().text();
                screen.sendKeys({"Space"});
            }
            ASSERT_TRUE(screen.awaitText("  Main Menu  "));
            leave(screen);
        }
        // The mark is set in both rounds, even when the tool couldn't run, so a missing tool is
        // reported once and not at each start.
        EXPECT_NE(readFile(directory / "config.ini").find("[install]\r\nsoundSetup = yes\r\n"),
                  std::string::npos);
        // The screen shows the device with a space, the file with an underscore. Without the tool
        // no such choice may appear.
        EXPECT_EQ(readFile(directory / "sound.cfg").find("digital = Sound_Blaster\r\n") != std::string::npos,
                  withTool);
        // The next start goes straight to the main menu
        {
            // The check is in start(): a second run of the tool, or a second error, would keep the
            // main menu from appearing.
            auto screen = start(directory);
            leave(*screen);
        }
        std::filesystem::remove_all(directory);
    }
}

// The game takes over the same terminal, and setup's caller sees its end as a normal exit with
// status 0.
TEST_F(SetupInTmux, NetworkGameHandsOverToLanhopWhichStartsTheGame) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    screen->sendKeys(Choose(SOUND, NETWORK));
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& game) {
        EXPECT_NE(game.rowOf("(IPX network), local address"), -1);
        EXPECT_EQ(game.rowText(0), "Ostrel IPX Driver v1.01 (Nov 14 1996)");
        const int handleRow = game.rowOf("DirectTalk Handle 0x");
        // An ASSERT ends just this look at the screen, so that -1 isn't used as a row below.
        ASSERT_NE(handleRow, -1);
        EXPECT_TRUE(game.hasAttribute(0, handleRow, 20, 0x07));
    })) << screen->report();
    // Starting a game writes control.txt even with nothing changed, while config.ini stays as it
    // was.
    EXPECT_NE(readFile(directory / "control.txt").find("Forward\t\t^009:UP^007\r\n"), std::string::npos);
    EXPECT_EQ(readFile(directory / "config.ini"), CONFIG);
    screen->sendKeys({"Escape"});
    ASSERT_TRUE(screen->awaitText("Done."));
    EXPECT_TRUE(screen->awaitEnd());
    EXPECT_EQ(screen->exitStatus(), 0);
}

TEST_F(SetupInTmux, SaveAndRunStartsTheSinglePlayerGameOrSaysTheDriverIsMissing) {
    for (const bool withDriver : {true, false}) {
        SCOPED_TRACE(withDriver ? "with wirehop" : "without wirehop");
        const auto directory = gameDirectory();
        // Setup reports the driver by its DOS name, WIREHOP.EXE, but looks for this file.
        if (!withDriver) std::filesystem::remove(directory / "wirehop");
        auto screen = start(directory);
        screen->sendKeys(Choose(SOUND, SAVE_AND_RUN));
        if (withDriver) {
            ASSERT_TRUE(screen->awaitText("questrun: single player")) << screen->last().text();
            screen->sendKeys({"Escape"});
            EXPECT_TRUE(screen->awaitEnd());
            EXPECT_EQ(screen->exitStatus(), 0);
        } else {
            ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& error) {
                expectErrorFrame(error, "      Could not run WIREHOP.EXE!");
            })) << screen->report();
            screen->sendKeys({"Space"});
            ASSERT_TRUE(screen->await([](const ScreenCapture& s) {
                // The menu's text alone isn't enough: the title line's colour shows that the red
                // error frame has been replaced too.
                return s.rowOf("  Main Menu  ") != -1 && s.cell(0, 0).attribute() == 0x79;
            }));
            // Everything was saved before the driver was looked for: no prompt at exit
            leave(*screen);
        }
        EXPECT_TRUE(std::filesystem::exists(directory / "control.txt"));
        // The screen is declared in the loop's body and would outlive the removal below, so its
        // terminal is closed first.
        screen.reset();
        std::filesystem::remove_all(directory);
    }
}

}  // namespace
