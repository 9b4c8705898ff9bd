// setup's screens, driven headless through the BIOS keyboard services and checked as cells:
// the frame, the main menu, the save prompt, sound and options, the update pages, the error
// boxes and a failed hand-over.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "machine/testing.hpp"
#include "setup/frame.hpp"
#include "setup/readme.hpp"
#include "setup/screens.hpp"
#include "setup/state.hpp"
#include "tests/setup/expected_screens.hpp"
#include "tests/setup/scripted_keyboard.hpp"
#include "tests/support/failure_log.hpp"
#include "tests/support/scratch.hpp"

namespace {

using namespace testsupport;
using testsupport::readFile;
using testsupport::writeFile;

// Runs the whole setup program inside the test process and plays a user at its keyboard. SetUp
// writes a config.ini into a scratch directory; a test queues steps on a scripted keyboard and
// then starts setup, and only there do the queued checks run, one whenever setup waits for a key.
// Afterwards the test looks at the files and flags that are left. Setup keeps its state in globals
// such as G_iniFile and F_changed, so EndSetupRun() must come between two runs in one test.
const char* const KEYS = TEST_KEYS;
const std::string& CONFIG = TEST_CONFIG;

// The rows are counted from the selected item, so Choose(OPTIONS) is two downs and Enter when the
// menu opens on "Sound setup"; with another item selected the argument is the distance to the
// wanted one.
std::vector<T_word16> Choose(int item) {
    std::vector<T_word16> keys(item, KEY_DOWN);
    keys.push_back(KEY_ENTER);
    return keys;
}

// setup's shared variables hold what a run left (a run that ends without saving leaves the
// store open, its memory taken, and its changes unsaved). A program runs setup once; a test
// that runs it again, and the next test, start it as a fresh program would.
void EndSetupRun() {
    if (G_iniFile != INIFILE_BAD) {
        // With the flag cleared, closing the store has no changes to write over config.ini.
        G_iniFile->isChanged = FALSE;
        INIFileClose("config.ini", G_iniFile);
        G_iniFile = INIFILE_BAD;
    }
    F_changed = FALSE;
    F_errorMode = FALSE;
    G_choice = -1;
}

class SetupScreens : public testing::Test {
protected:
    void SetUp() override { writeFile("config.ini", CONFIG); }
    void TearDown() override { EndSetupRun(); }
    int runSetup() {
        const int code = SetupMain(1, nullptr);
        // Checks in unreached steps never run, so a step left over means that part of the test
        // proved nothing.
        EXPECT_EQ(keyboard_.stepsLeft(), 0u);
        return code;
    }
    static void expectNormalFrame() {
        EXPECT_EQ(pc::testing::cellAt(0, 0), (pc::testing::Cell{' ', 0x79}));
        EXPECT_EQ(TextWithAttribute(13, 0, 37, 0x71), "Vorrindale Setup v1.0 (c) 1996 Ostrel");
        EXPECT_EQ(pc::testing::cellAt(0, 1), (pc::testing::Cell{0xB1, 0x08}));
        EXPECT_EQ(pc::testing::cellAt(79, 23), (pc::testing::Cell{0xB1, 0x08}));
        EXPECT_EQ(pc::testing::cellAt(0, 24), (pc::testing::Cell{' ', 0x79}));
    }
    static void expectMainMenu() { EXPECT_EQ(TextWithAttribute(32, 4, 13, 0x1E), "  Main Menu  "); }

    // Death tests' children work in the same directory.
    testsupport::SharedScratch scratch_;
    // A test that needs a fresh script makes a local ScriptedKeyboard, which takes over from this
    // one until it goes out of scope.
    ScriptedKeyboard keyboard_;
};

TEST_F(SetupScreens, TheFrameTakesTheErrorColoursAndCentresTheHelpLine) {
    F_errorMode = FALSE;
    DrawBackdrop();
    expectNormalFrame();
    // 40 characters are centred in 80 columns, so they fill columns 20 to 59 and the row stays
    // blank on both sides.
    DrawHelpLine(std::string(40, 'h').c_str());
    EXPECT_EQ(TextWithAttribute(20, 24, 40, 0x70), std::string(40, 'h'));
    EXPECT_TRUE(AreaIs(0, 24, 19, 24, ' ', 0x79));
    EXPECT_TRUE(AreaIs(60, 24, 79, 24, ' ', 0x79));
    DrawHelpLine(std::string(100, 'x').c_str());  // too long: the row's worth shows
    EXPECT_EQ(TextWithAttribute(0, 24, 80, 0x70), std::string(80, 'x'));
    DrawHelpLine(nullptr);
    EXPECT_TRUE(AreaIs(0, 24, 79, 24, ' ', 0x79));

    F_errorMode = TRUE;
    DrawBackdrop();
    EXPECT_TRUE(AreaIs(0, 0, 12, 0, ' ', 0xCE));
    EXPECT_EQ(TextWithAttribute(13, 0, 37, 0xCE), "Vorrindale Setup v1.0 (c) 1996 Ostrel");
    EXPECT_TRUE(AreaIs(0, 1, 79, 23, 0xB1, 0x04));
    EXPECT_TRUE(AreaIs(0, 24, 79, 24, ' ', 0xCE));
    F_errorMode = FALSE;

    ClearScreen();
    EXPECT_TRUE(AreaIs(0, 0, 79, 24, ' ', 0x07));
    EXPECT_EQ(pc::testing::cursor().column, 0);
    EXPECT_EQ(pc::testing::cursor().row, 0);
}

TEST_F(SetupScreens, TheMainMenuShowsEveryItemAndLeavesWithoutWritingWhenNothingChanged) {
    keyboard_.step(
        [] {
            expectNormalFrame();
            expectMainMenu();
            for (const MenuRow& row : MAIN_MENU_ROWS)
                EXPECT_EQ(TextWithAttribute(MENU_TEXT_COLUMN, row.row, static_cast<int>(strlen(row.text)),
                                            static_cast<T_byte8>(row.attribute)),
                          row.text)
                    << row.row;
            // The rows between the text blocks hold a line joined to both sides of the box: 0xC3
            // and 0xB4 are its left and right joints in the DOS character set.
            EXPECT_EQ(pc::testing::cellAt(20, 7), (pc::testing::Cell{0xC3, 0x1E}));
            EXPECT_EQ(pc::testing::cellAt(56, 17), (pc::testing::Cell{0xB4, 0x1E}));
            // 49 characters, so the text starts at column (80 - 49) / 2 = 15, rounded down.
            const std::string help = "Setup the sound that will be used on this system.";
            EXPECT_EQ(TextWithAttribute((80 - static_cast<int>(help.size())) / 2, 24,
                                        static_cast<int>(help.size()), 0x70),
                      help);
        },
        {KEY_DOWN});
    keyboard_.step(
        [] {
            EXPECT_EQ(TextWithAttribute(22, 9, 18, 0x21), "Configure keyboard");
            EXPECT_EQ(TextWithAttribute(22, 8, 11, 0x1A), "Sound setup");
            EXPECT_EQ(RowText(24), std::string(8, ' ') +
                                       "Customize the keys on the keyboard for your personal preference.");
        },
        Choose(EXIT - KEYBOARD));
    EXPECT_EQ(runSetup(), 0);
    EXPECT_EQ(readFile("config.ini"), CONFIG);
    // An equal config.ini could also have been rewritten with the same content; a save would have
    // made control.txt as well.
    EXPECT_FALSE(std::filesystem::exists("control.txt"));
}

TEST_F(SetupScreens, TheSavePromptWritesOnlyOnYes) {
    const struct {
        const char* name;
        std::vector<T_word16> answer;
        bool writes;
    } cases[] = {{"Yes", {KEY_ENTER}, true}, {"No", {KEY_DOWN, KEY_ENTER}, false}, {"Esc", {KEY_ESC}, false}};
    for (const auto& answer : cases) {
        SCOPED_TRACE(answer.name);
        writeFile("config.ini", CONFIG);
        std::filesystem::remove("control.txt");
        // Drops the store of the case before, or this case would start with its unsaved change.
        EndSetupRun();
        ScriptedKeyboard keyboard;
        keyboard.keys(Choose(OPTIONS));
        // The screen shows bobbing while the file stores its absence: boboff = 0 reads [YES],
        // boboff = 1 reads [NO ].
        keyboard.step([] { EXPECT_NE(RowOf("Head bobbing: [YES]"), -1); }, {KEY_ENTER});
        // The first Esc leaves the options and the second the main menu, where the prompt comes up
        // because something changed.
        keyboard.step([] { EXPECT_NE(RowOf("Head bobbing: [NO ]"), -1); }, {KEY_ESC, KEY_ESC});
        keyboard.step([] { EXPECT_NE(RowOf("  Save changes?  "), -1); }, answer.answer);
        EXPECT_EQ(SetupMain(1, nullptr), 0);
        EXPECT_EQ(keyboard.stepsLeft(), 0u);
        const std::string config = readFile("config.ini");
        EXPECT_EQ(config.find("boboff = 1\r\n") != std::string::npos, answer.writes) << config;
        EXPECT_EQ(std::filesystem::exists("control.txt"), answer.writes);
        if (!answer.writes) {
            EXPECT_EQ(config, CONFIG);
        }
    }
}

TEST_F(SetupScreens, HeadBobbingTogglesBackAndStillAsksToSave) {
    keyboard_.keys(Choose(OPTIONS));
    keyboard_.step([] { EXPECT_NE(RowOf("Head bobbing: [YES]"), -1); }, {KEY_ENTER});
    keyboard_.step([] { EXPECT_NE(RowOf("Head bobbing: [NO ]"), -1); }, {KEY_ENTER});
    // The value is back where it began, yet the prompt follows: toggling marks the configuration
    // as changed, without a comparison with the stored value.
    keyboard_.step([] { EXPECT_NE(RowOf("Head bobbing: [YES]"), -1); }, {KEY_DOWN, KEY_ENTER, KEY_ESC});
    keyboard_.step([] { EXPECT_NE(RowOf("  Save changes?  "), -1); }, {KEY_ENTER});
    EXPECT_EQ(runSetup(), 0);
    EXPECT_NE(readFile("config.ini").find("boboff = 0\r\n"), std::string::npos);
}

TEST_F(SetupScreens, TheMusicTypeIsShownByItsLowBitsAndChosenFromTheChooser) {
    writeFile("config.ini", "[install]\r\nsoundSetup = yes\r\n[options]\r\nmusicType = 7\r\n");
    keyboard_.keys(Choose(SOUND));
    keyboard_.step([] { EXPECT_NE(RowOf("Music type:  CDROM digital sound"), -1); }, {KEY_DOWN, KEY_ENTER});
    keyboard_.step([] { EXPECT_NE(RowOf("  Setup music type  "), -1); }, {KEY_DOWN, KEY_DOWN, KEY_ENTER});
    // The name is padded to the 19 characters of "CDROM digital sound", so that no rest of the
    // longer one stays on the screen.
    keyboard_.step([] { EXPECT_NE(RowOf("Music type:  MIDI wavetable     "), -1); }, {KEY_DOWN, KEY_ENTER});
    // Esc in the chooser goes straight back to the main menu
    keyboard_.step([] { EXPECT_NE(RowOf("  Setup music type  "), -1); }, {KEY_ESC});
    keyboard_.step([] { expectMainMenu(); }, {KEY_ESC});
    keyboard_.step([] { EXPECT_NE(RowOf("  Save changes?  "), -1); }, {KEY_ENTER});
    EXPECT_EQ(runSetup(), 0);
    // The chosen type replaces the stored 7 as a whole; none of its higher bits are kept.
    EXPECT_NE(readFile("config.ini").find("musicType = 2\r\n"), std::string::npos);

    writeFile("config.ini", "[install]\r\nsoundSetup = yes\r\n[options]\r\nmusicType = 256\r\n");
    EndSetupRun();
    ScriptedKeyboard keyboard;
    keyboard.keys(Choose(SOUND));
    // 256 has both low bits clear. Nothing changes in this run, so the two Escs end it without a
    // save prompt.
    keyboard.step([] { EXPECT_NE(RowOf("Music type:  No music           "), -1); }, {KEY_ESC, KEY_ESC});
    EXPECT_EQ(SetupMain(1, nullptr), 0);
}

TEST_F(SetupScreens, TheUpdatePagesWrapBothWays) {
    std::string readme;
    // At 17 lines a page, 18 lines leave a single one for page 2.
    for (int i = 1; i <= 18; i++) readme += "line " + std::to_string(i) + "\r\n";
    writeFile("readme.txt", readme);
    // Builds the check for one page. The inner lambda runs after page() has returned, so it
    // captures its arguments by value.
    const auto page = [](int shown, const char* firstLine) {
        return [shown, firstLine] {
            const std::string title = "  Information -- Page " + std::to_string(shown) + " of 2  ";
            // The title has 30 characters and is centred in the 74 text columns that begin at
            // column 2, which puts it at 2 + 22 = 24.
            EXPECT_EQ(TextWithAttribute(2 + (74 - static_cast<int>(title.size())) / 2, 1,
                                        static_cast<int>(title.size()), 0x1E),
                      title);
            EXPECT_EQ(TextWithAttribute(2, 2, static_cast<int>(strlen(firstLine)), 0x1F), firstLine);
            EXPECT_EQ(TextWithAttribute(2, 20, 74, 0x21), "Next page" + std::string(65, ' '));
            EXPECT_EQ(pc::testing::cellAt(77, 22).character, 0xD9);  // the box spans the width
        };
    };
    keyboard_.keys(Choose(README));
    keyboard_.step(page(1, "line 1"), {KEY_ENTER});
    keyboard_.step(
        [page] {
            page(2, "line 18")();
            // The second page has one line, so the row below it must be blank between the borders,
            // with nothing of page 1 left over.
            EXPECT_EQ(RowText(3), std::string(1, static_cast<char>(0xB3)) + std::string(76, ' ') +
                                      static_cast<char>(0xB3));
        },
        {KEY_ENTER});
    // "Next page" on page 2 has wrapped to page 1; one row down, "Previous page" wraps from there
    // to page 2.
    keyboard_.step(page(1, "line 1"), {KEY_DOWN, KEY_ENTER});
    keyboard_.step(page(2, "line 18"), {KEY_ESC});
    keyboard_.step([] { expectMainMenu(); }, {KEY_ESC});
    EXPECT_EQ(runSetup(), 0);
}

TEST_F(SetupScreens, UpdateNotesTooLongForTheMemoryShowWhatFitsAndSaySo) {
    // Given a readme.txt of 4,000 lines, more than the memory holds
    std::string readme;
    for (int i = 1; i <= 4000; i++) readme += "line " + std::to_string(i) + "\r\n";
    writeFile("readme.txt", readme);

    // When the pages are opened and "Previous page" wraps to the last page, Then its last line
    // says that the rest was not loaded, and the pages close as usual
    keyboard_.keys(Choose(README));
    keyboard_.step([] { EXPECT_NE(RowOf("line 1"), -1); }, {KEY_DOWN, KEY_ENTER});
    keyboard_.step([] { EXPECT_NE(RowOf(README_NOT_ALL_LOADED), -1); }, {KEY_ESC});
    keyboard_.step([] { expectMainMenu(); }, {KEY_ESC});
    EXPECT_EQ(runSetup(), 0);
    // The pages let go of the list when they close, so it does not occupy memory for the rest of
    // the run.
    EXPECT_EQ(G_readMeList, DOUBLE_LINK_LIST_BAD);
}

// The configuration with `extraKeys` keys of a category that setup does not know.
std::string ConfigWithExtraKeys(int extraKeys) {
    std::string config = CONFIG + "[extra]\r\n";
    for (int i = 0; i < extraKeys; i++)
        config += "key" + std::to_string(i) + " = value" + std::to_string(i) + "\r\n";
    return config;
}

TEST_F(SetupScreens, AConfigurationWithTwoThousandExtraKeysIsSaved) {
    // Given a config.ini with 2,000 keys beside setup's own
    writeFile("config.ini", ConfigWithExtraKeys(2000));

    // When head bobbing is switched off and the change saved at exit
    keyboard_.keys(Choose(OPTIONS));
    keyboard_.keys({KEY_ENTER, KEY_ESC, KEY_ESC});
    keyboard_.step([] { EXPECT_NE(RowOf("  Save changes?  "), -1); }, {KEY_ENTER});
    EXPECT_EQ(runSetup(), 0);

    // Then the file holds the change and every extra key
    const std::string config = readFile("config.ini");
    EXPECT_NE(config.find("boboff = 1\r\n"), std::string::npos);
    EXPECT_NE(config.find("key0 = value0\r\n"), std::string::npos);
    EXPECT_NE(config.find("key1999 = value1999\r\n"), std::string::npos);
    EXPECT_EQ(F_changed, FALSE);
}

TEST_F(SetupScreens, AConfigurationTooLargeForTheMemoryIsKeptAndTheChangesStay) {
    // Given a config.ini far too large for the memory
    const std::string config = ConfigWithExtraKeys(40000);
    writeFile("config.ini", config);
    writeFile("readme.txt", "notes\r\n");
    // The same box must appear at three points: at the start, at the save on exit and at "Save and
    // run".
    const auto tooLarge = [] { EXPECT_NE(RowOf("       CONFIG.INI is too large!"), -1); };

    // When setup starts, Then it says so
    keyboard_.step(tooLarge, {KEY_SPACE});
    // And when a change is made and saved at exit, the save is refused the same way
    keyboard_.keys(Choose(OPTIONS));
    keyboard_.keys({KEY_ENTER, KEY_ESC, KEY_ESC});
    keyboard_.step([] { EXPECT_NE(RowOf("  Save changes?  "), -1); }, {KEY_ENTER});
    keyboard_.step(tooLarge, {KEY_SPACE});
    // and the change is still there, and the update pages and the keyboard pages still open
    keyboard_.keys(Choose(OPTIONS));
    keyboard_.step([] { EXPECT_NE(RowOf("Head bobbing: [NO ]"), -1); }, {KEY_ESC});
    // The menu comes back on the item last chosen: from OPTIONS, 2, four downs reach README, 6.
    keyboard_.keys({KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    keyboard_.step([] { EXPECT_NE(RowOf("  Information -- Page 1 of 1  "), -1); }, {KEY_ESC});
    // Five ups go from README, 6, to KEYBOARD, 1, and six downs later lead to SAVE_AND_RUN, 7.
    keyboard_.step([] { expectMainMenu(); }, {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_ENTER});
    keyboard_.step([] { EXPECT_NE(RowOf("  Configure Keyboard  "), -1); }, {KEY_ESC});
    // and "Save and run" puts the keys and says the same instead of starting the game
    keyboard_.step([] { expectMainMenu(); },
                   {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    keyboard_.step(tooLarge, {KEY_SPACE});
    keyboard_.step([] { expectMainMenu(); }, {KEY_ESC});
    keyboard_.step([] { EXPECT_NE(RowOf("  Save changes?  "), -1); }, {KEY_DOWN, KEY_ENTER});
    EXPECT_EQ(runSetup(), 0);

    // Then the file is as it was
    EXPECT_EQ(readFile("config.ini"), config);
    EXPECT_EQ(F_changed, TRUE);
}

TEST_F(SetupScreens, AnErrorBoxUsesTheErrorFrameUntilAKeyIsPressed) {
    keyboard_.keys(Choose(README));
    keyboard_.step(
        [] {
            EXPECT_TRUE(AreaIs(0, 0, 12, 0, ' ', 0xCE));
            EXPECT_EQ(pc::testing::cellAt(0, 1), (pc::testing::Cell{0xB1, 0x04}));
            EXPECT_NE(RowOf("  Error !!!  "), -1);
            EXPECT_NE(RowOf("      Could not find README.TXT!"), -1);
            EXPECT_NE(RowOf("Make sure you have correctly installed"), -1);
            EXPECT_EQ(TextWithAttribute(26, 24, 28, 0xCE), "Press any key to continue...");
        },
        {KEY_SPACE});
    // The normal colours are back, and two ups from README, 6, choose MODEM, 4.
    keyboard_.step(
        [] {
            expectNormalFrame();
            expectMainMenu();
        },
        {KEY_UP, KEY_UP, KEY_ENTER});
    keyboard_.step([] { EXPECT_NE(RowOf("    Playing by modem is not supported"), -1); }, {KEY_SPACE});
    keyboard_.step([] { expectMainMenu(); }, {KEY_ESC});
    EXPECT_EQ(runSetup(), 0);
}

TEST_F(SetupScreens, AHandOverToAMissingDriverSavesReportsAndComesBack) {
    keyboard_.keys(Choose(SAVE_AND_RUN));
    // The driver is not in the scratch directory, so the start fails and setup returns to its menu
    // instead of ending.
    keyboard_.step([] { EXPECT_NE(RowOf("      Could not run WIREHOP.EXE!"), -1); }, {KEY_SPACE});
    keyboard_.step([] { expectMainMenu(); }, {KEY_ESC});
    EXPECT_EQ(runSetup(), 0);
    // Unlike Exit, "Save and run" writes both files even when nothing has changed.
    EXPECT_NE(readFile("control.txt").find("Forward\t\t^009:UP^007\r\n"), std::string::npos);
    EXPECT_EQ(readFile("config.ini"), CONFIG);  // written again, the same
    EXPECT_EQ(F_changed, FALSE);
}

TEST_F(SetupScreens, AConnectionTypeBeyondTheWordsStopsTheProgram) {
    // The statement runs in a child process, as the failed check ends the program with code 3. 5
    // is the first value past the range, and the child leaves error.log in the shared directory
    // for the test to read.
    EXPECT_EXIT(
        {
            G_iniFile = INIFileOpen("config.ini");
            PlaySerialGame(NULL, 0, 5);
        },
        testing::ExitedWithCode(3), "");
    const std::string log = readFile("error.log");
    // rfind with position 0 matches only at the start, so the failure must be the log's first
    // entry.
    EXPECT_EQ(log.rfind("Failure: extraData < 5 (FILE: MAIN", 0), 0u) << log;
    EXPECT_NE(log.find("PlaySerialGame (FILE: MAIN"), std::string::npos);
}

TEST_F(SetupScreens, TheFirstStartRunsTheSoundToolOnce) {
    // This file has no soundSetup key, which makes setup start the sound tool.
    writeFile("config.ini", KEYS);
    keyboard_.step([] { EXPECT_NE(RowOf("      Could not run SETSOUND.EXE!"), -1); }, {KEY_SPACE});
    // No save prompt comes here, and still the key is in the file afterwards: setup stores it
    // unasked, even though the tool could not be started.
    keyboard_.step([] { expectMainMenu(); }, {KEY_ESC});
    EXPECT_EQ(runSetup(), 0);
    EXPECT_NE(readFile("config.ini").find("[install]\r\nsoundSetup = yes\r\n"), std::string::npos);

    // With the tool present it runs, and setup goes on when it ends
    EndSetupRun();
    writeFile("config.ini", "[install]\r\nsoundSetup = no\r\n");
    // The link puts the built tool under the name setup looks for in its directory.
    std::filesystem::create_symlink(testsupport::programPath("setsound"), "setsound");
    ScriptedKeyboard keyboard;
    keyboard.step([] { expectMainMenu(); }, {KEY_ESC});  // "no" counts as done
    EXPECT_EQ(SetupMain(1, nullptr), 0);
    EXPECT_EQ(keyboard.stepsLeft(), 0u);

    EndSetupRun();
    std::filesystem::remove("config.ini");
    ScriptedKeyboard firstRun;
    // The tool's own screen takes the first step of the same script, and setup's menu takes the
    // second.
    firstRun.step([] { EXPECT_NE(RowOf("  Sound Setup  "), -1); }, {KEY_DOWN, KEY_DOWN, KEY_ENTER});
    firstRun.step([] { expectMainMenu(); }, {KEY_ESC});
    EXPECT_EQ(SetupMain(1, nullptr), 0);
    EXPECT_EQ(firstRun.stepsLeft(), 0u);
    EXPECT_NE(readFile("config.ini").find("soundSetup = yes"), std::string::npos);
    EXPECT_NE(readFile("sound.cfg").find("[devices]\r\ndigital = No_sound\r\nmusic = No_music_device\r\n"),
              std::string::npos);
}

TEST_F(SetupScreens, AKeyIsCapturedForOneActionAndThePagesWrap) {
    keyboard_.keys(Choose(KEYBOARD));
    keyboard_.step(
        [] {
            EXPECT_NE(RowOf("  Configure Keyboard  "), -1);
            // 25 columns of action name and 5 of key name; 0xC8, the first pair of keys1, is named
            // UP.
            EXPECT_EQ(TextWithAttribute(19, 6, 30, 0x1A), "Forward                  UP   ");
            EXPECT_EQ(RowOf("Spell rune 9"), -1);
        },
        {KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
    // The right Ctrl key has no name
    keyboard_.typeScanCodes([] { EXPECT_NE(RowOf("Press the key that you wish"), -1); },
                            {0xE0, 0x1D, 0xE0, 0x9D});
    keyboard_.step([] { EXPECT_EQ(TextWithAttribute(19, 6, 30, 0x21), "Forward                  NONE "); },
                   {KEY_UP, KEY_UP, KEY_ENTER});
    // Two rows above "Forward" is the item that turned to this page; pressing it once more brings
    // "Forward" back, so the pages wrap.
    keyboard_.step(
        [] {
            EXPECT_NE(RowOf("Gamma correct        ALT+G    "), -1);
            EXPECT_EQ(RowOf("Forward"), -1);
        },
        {KEY_ENTER});
    keyboard_.step([] { EXPECT_NE(RowOf("Forward                  NONE "), -1); }, {KEY_ESC, KEY_ESC});
    keyboard_.step([] { EXPECT_NE(RowOf("  Save changes?  "), -1); }, {KEY_ENTER});
    EXPECT_EQ(runSetup(), 0);
    // The key is stored as 0x9D, its code 0x1D with the top bit set for the E0 prefix. The pairs
    // behind it are as before.
    EXPECT_NE(readFile("config.ini").find("keys1 = 9DD0CBCD"), std::string::npos);
    EXPECT_NE(readFile("control.txt").find("Forward\t\t^009:NONE^007\r\n"), std::string::npos);
}

TEST_F(SetupScreens, AConfigurationThatCannotBeWrittenKeepsTheChangesAndTheOldFile) {
    // Given a game directory that setup may read but not write (root writes anywhere, so the
    // run drops to an ordinary user)
    namespace fs = std::filesystem;
    fs::permissions(scratch_.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
    fs::permissions("config.ini", fs::perms::others_read, fs::perm_options::add);
    // The child gives up its group before its user, because setuid takes away the right to change
    // the group. Test failures recorded in a child do not reach the parent, so the checks only
    // clear ok and the exit code carries the result: 0 for success, 1 for a failed check, 2 when
    // the user could not be changed. _Exit ends the child without running destructors, which
    // leaves the shared scratch directory to the parent.
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) std::_Exit(2);
            static bool ok = true;
            const auto expectRow = [](const char* text) {
                return [text] {
                    if (RowOf(text) == -1) ok = false;
                };
            };
            ScriptedKeyboard keyboard;
            // When head bobbing is switched off and the game started
            keyboard.keys(Choose(OPTIONS));
            keyboard.keys({KEY_ENTER, KEY_ESC, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER});
            // Then the write failure is reported and the driver is not started
            keyboard.step(expectRow("     Could not write CONFIG.INI!"), {KEY_SPACE});
            // and the change is still there; saving at exit fails the same way and comes back
            keyboard.step(expectRow("  Main Menu  "), {KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_UP, KEY_ENTER});
            keyboard.step(expectRow("Head bobbing: [NO ]"), {KEY_ESC, KEY_ESC});
            keyboard.step(expectRow("  Save changes?  "), {KEY_ENTER});
            keyboard.step(expectRow("The disk may be full or write-protected."), {KEY_SPACE});
            keyboard.step(expectRow("  Main Menu  "), {KEY_ESC});
            keyboard.step(expectRow("  Save changes?  "), {KEY_DOWN, KEY_ENTER});
            const int code = SetupMain(1, nullptr);
            ok = ok && code == 0 && keyboard.stepsLeft() == 0 && F_changed == TRUE;
            ok = ok && readFile("config.ini") == CONFIG && !std::filesystem::exists("control.txt");
            std::_Exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_EQ(readFile("config.ini"), CONFIG);
}

}  // namespace
