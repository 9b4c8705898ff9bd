// linksetup as a player runs it: the real program in a game directory, in tmux, keys sent with
// send-keys and the screen read back as cells. The port choosers, the modem screens, the save
// prompt and config.ini afterwards.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/setup/expected_screens.hpp"
#include "tests/support/scratch.hpp"
#include "tests/support/screen_checks.hpp"
#include "tests/support/tmux_screen.hpp"

namespace {

using testsupport::awaitChecks;
using testsupport::readFile;
using testsupport::ScreenCapture;
using testsupport::TmuxScreen;
using testsupport::writeFile;

const std::string& CONFIG = testsupport::TEST_CONFIG;

// The serial game screen: its box starts at column 22, the port labels at row 8, text from
// column 24.
constexpr int PORT_COLUMN = 24;
constexpr int SERIAL_FIRST_PORT_ROW = 8;

// A value of config.ini, blanks and "_" alike; "<missing>" when the key is not there.
std::string IniValue(const std::string& content, const std::string& section, const std::string& key) {
    std::istringstream lines(content);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty() && line.front() == '[') {
            inSection = line == "[" + section + "]";
        } else if (inSection && line.rfind(key + " = ", 0) == 0) {
            std::string value = line.substr(key.size() + 3);
            for (char& character : value)
                if (character == '_') character = ' ';
            return value;
        }
    }
    return "<missing>";
}

std::string ModemList(int count) {
    std::string content;
    for (int i = 0; i < count; i++) content += "001 Modem " + std::to_string(100 + i) + "\r\n";
    return content + "*\r\n01 AT&F\r\n*\r\n";
}

class LinkSetupInTmux : public testing::Test {
protected:
    std::filesystem::path gameDirectory(const std::string& config = CONFIG) {
        const std::filesystem::path directory = scratch_.path() / "game";
        testsupport::makeGameDirectory(directory, {"linksetup"});
        writeFile(directory / "config.ini", config);
        return directory;
    }
    std::unique_ptr<TmuxScreen> start(const std::filesystem::path& directory) {
        auto screen = std::make_unique<TmuxScreen>(directory, "./linksetup");
        EXPECT_TRUE(screen->awaitText("  Link Setup  ")) << screen->last().text();
        return screen;
    }
    // Esc alone: a terminal sends Esc and the next key's sequence as one Alt key when they
    // come together, so each Esc waits for the screen it leads to.
    static void escapeTo(TmuxScreen& screen, const std::string& text) {
        screen.sendKeys({"Escape"});
        EXPECT_TRUE(screen.awaitText(text)) << screen.last().text();
    }
    // From the menu: Esc ends the program at once when nothing changed, else asks first.
    static void leave(TmuxScreen& screen, bool asks, const char* answer = "Enter") {
        if (asks) {
            escapeTo(screen, "  Save changes?  ");
            screen.sendKeys({answer});
        } else {
            screen.sendKeys({"Escape"});
        }
        EXPECT_TRUE(screen.awaitEnd()) << screen.capture().text();
        EXPECT_EQ(screen.exitStatus(), 0);
    }
    static std::string portLabel(const ScreenCapture& screen, int item) {
        return screen.textAt(PORT_COLUMN, SERIAL_FIRST_PORT_ROW + item, 30);
    }
    // The edit field under a label of the modem strings form.
    static std::string fieldUnder(const ScreenCapture& screen, const std::string& label) {
        const int row = screen.rowOf(label);
        if (row == -1) return "<no " + label + ">";
        const int column = screen.columnOf(row, label);
        std::string text = screen.textAt(column, row + 1, 80 - column);
        return text.substr(0, text.find(' '));
    }
    // Waits for the modem strings form to show the modem and its three strings: the form's
    // title comes before its fields.
    static void expectModemStrings(TmuxScreen& screen, const std::string& type, const std::string& init,
                                   const std::string& hangup, const std::string& dial) {
        EXPECT_TRUE(awaitChecks(screen, [&](const ScreenCapture& form) {
            EXPECT_NE(form.rowOf("Modem type: " + type + " "), -1) << form.text();
            EXPECT_EQ(fieldUnder(form, "Init string:"), init);
            EXPECT_EQ(fieldUnder(form, "Hangup string:"), hangup);
            EXPECT_EQ(fieldUnder(form, "Dial prefix:"), dial);
        })) << screen.report();
    }
    // Waits for the serial game screen's port labels (item: label) to read as given.
    static void expectPortLabels(TmuxScreen& screen, const std::vector<std::pair<int, std::string>>& labels) {
        EXPECT_TRUE(awaitChecks(screen, [&](const ScreenCapture& form) {
            for (const auto& [item, label] : labels) EXPECT_EQ(portLabel(form, item), label);
        })) << screen.report();
    }
    // Menu -> "Modem game" -> "Modem strings".
    static void openModemStrings(TmuxScreen& screen) {
        screen.sendKeys({"Down", "Enter"});
        ASSERT_TRUE(screen.awaitText("  Modem Game  "));
        screen.sendKeys({"Down", "Down", "Down", "Down", "Enter"});
        ASSERT_TRUE(screen.awaitText("  Setup Modem Strings  "));
    }

    // The modem strings form, then the modem game screen, then the program.
    static void leaveModemStrings(TmuxScreen& screen, bool asks) {
        escapeTo(screen, "  Modem Game  ");
        escapeTo(screen, "  Link Setup  ");
        leave(screen, asks);
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(LinkSetupInTmux, WithoutSerialSettingsThePortItemsShowTheDefaultsAndEscChangesNothing) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    // The title comes before the items
    EXPECT_TRUE(awaitChecks(*screen, [](const ScreenCapture& menu) {
        EXPECT_TRUE(menu.hasAttribute(21, 11, 24, 0x21));
        EXPECT_EQ(menu.textAt(21, 11, 24), "Serial game (null modem)");
        EXPECT_EQ(menu.textAt(21, 12, 10), "Modem game");
        EXPECT_EQ(menu.textAt(21, 13, 4), "Exit");
    })) << screen->report();
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& serial) {
        EXPECT_NE(serial.rowOf("  Serial Game  "), -1);
        EXPECT_EQ(portLabel(serial, 0), "COM port               [ COM2]");
        EXPECT_EQ(portLabel(serial, 1), "Port speed             [ 9600]");
        EXPECT_EQ(portLabel(serial, 2), "UART port address      [0x2F8]");
        EXPECT_EQ(portLabel(serial, 3), "IRQ Level              [    3]");
        EXPECT_TRUE(serial.hasAttribute(PORT_COLUMN, SERIAL_FIRST_PORT_ROW, 30, 0x21));
        EXPECT_EQ(serial.textAt(PORT_COLUMN, 13, 13), "Host the game");
        EXPECT_EQ(serial.textAt(PORT_COLUMN, 14, 13), "Join the game");
    })) << screen->report();

    const char* const choosers[] = {"  Select COM Port  ", "  Select Port Speed  ", "  Select UART Port  ",
                                    "  Select IRQ  "};
    for (const char* chooser : choosers) {
        screen->sendKeys({"Enter"});
        ASSERT_TRUE(screen->awaitText(chooser));
        screen->sendKeys({"Down"});
        escapeTo(*screen, "  Serial Game  ");
        screen->sendKeys({"Down"});
    }
    expectPortLabels(*screen, {{0, "COM port               [ COM2]"}, {3, "IRQ Level              [    3]"}});
    escapeTo(*screen, "  Link Setup  ");
    // The defaults alone are no change: no prompt, nothing written
    leave(*screen, false);
    EXPECT_EQ(readFile(directory / "config.ini"), CONFIG);
}

TEST_F(LinkSetupInTmux, EveryPortChooserStoresItsValueAndUpdatesTheLabels) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("  Serial Game  "));

    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("  Select COM Port  "));
    screen->sendKeys({"Down", "Down"});
    ASSERT_TRUE(screen->awaitText("COM port 3, IO address 0x3E8, IRQ 4"));
    screen->sendKeys({"Enter"});
    // The COM port's label changes first, then those of its address and IRQ
    expectPortLabels(*screen, {{0, "COM port               [ COM3]"},
                               {1, "Port speed             [ 9600]"},
                               {2, "UART port address      [0x3E8]"},
                               {3, "IRQ Level              [    4]"}});

    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Select Port Speed  "));
    screen->sendKeys({"Down", "Down", "Down", "Down", "Down", "Enter"});
    expectPortLabels(*screen, {{1, "Port speed             [57600]"}});

    // Typed values: the field starts with the stored one
    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& chooser) {
        EXPECT_NE(chooser.rowOf("  Select UART Port  "), -1);
        EXPECT_NE(chooser.rowOf("UART io address 0x2E8"), -1);
    })) << screen->report();
    screen->sendKeys({"Down", "Down", "Down", "Down"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& chooser) {
        EXPECT_NE(chooser.rowOf("Enter user specified address in hexidecimal."), -1);
        EXPECT_EQ(fieldUnder(chooser, "User specified:"), "0x3E8");
    })) << screen->report();
    screen->sendKeys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "2E8", "Enter"});
    expectPortLabels(*screen, {{2, "UART port address      [  2E8]"}});

    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& chooser) {
        EXPECT_NE(chooser.rowOf("  Select IRQ  "), -1);
        EXPECT_NE(chooser.rowOf("IRQ Level 3"), -1);
    })) << screen->report();
    screen->sendKeys({"Down", "Down", "BSpace", "7", "Enter"});
    ASSERT_TRUE(screen->awaitText("[    7]"));

    // Esc in a chooser after earlier choices keeps them
    screen->sendKeys({"Up", "Up", "Up", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Select COM Port  "));
    screen->sendKeys({"Down"});
    escapeTo(*screen, "  Serial Game  ");
    expectPortLabels(*screen, {{0, "COM port               [ COM3]"}, {3, "IRQ Level              [    7]"}});

    // "Exit" leads to the same prompt as Esc
    escapeTo(*screen, "  Link Setup  ");
    screen->sendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Save changes?  "));
    screen->sendKeys({"Enter"});
    EXPECT_TRUE(screen->awaitEnd());
    const std::string config = readFile(directory / "config.ini");
    EXPECT_NE(config.find("[serial]\r\ncomport = COM3\r\nbaud = 57600\r\nioaddr = 2E8\r\nirq = 7\r\n"),
              std::string::npos)
        << config;
    EXPECT_NE(readFile(directory / "control.txt").find("Forward\t\t^009:UP^007\r\n"), std::string::npos);
}

// A config.ini of 2,000 keys beside linksetup's own loads whole, and its save no longer runs
// out of memory and loses the player's change.
TEST_F(LinkSetupInTmux, AConfigurationWithTwoThousandExtraKeysIsSavedWithTheChange) {
    std::string config = CONFIG + "[extra]\r\n";
    for (int i = 0; i < 2000; i++)
        config += "key" + std::to_string(i) + " = value" + std::to_string(i) + "\r\n";
    const auto directory = gameDirectory(config);
    auto screen = start(directory);
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("  Serial Game  "));
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("  Select COM Port  "));
    screen->sendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("[ COM3]"));
    escapeTo(*screen, "  Link Setup  ");
    leave(*screen, true);
    const std::string saved = readFile(directory / "config.ini");
    EXPECT_EQ(IniValue(saved, "serial", "comport"), "COM3");
    EXPECT_EQ(IniValue(saved, "extra", "key0"), "value0");
    EXPECT_EQ(IniValue(saved, "extra", "key1999"), "value1999");
}

TEST_F(LinkSetupInTmux, AValueTooLongForTheScreenIsShownCutAndKeptWhole) {
    const std::string address = "0x" + std::string(60, 'A');
    const std::string config = CONFIG + "[serial]\r\nioaddr = " + address + "\r\n\r\n";
    const auto directory = gameDirectory(config);
    auto screen = start(directory);
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [&address](const ScreenCapture& serial) {
        const int row = serial.rowOf("UART port address      [0x");
        ASSERT_NE(row, -1) << serial.text();
        EXPECT_EQ(serial.textAt(2, row, 76), "UART port address      [" + address.substr(0, 49) + "] \u2502");
    })) << screen->report();
    screen->sendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Select UART Port  "));
    escapeTo(*screen, "  Serial Game  ");
    escapeTo(*screen, "  Link Setup  ");
    leave(*screen, false);
    EXPECT_EQ(readFile(directory / "config.ini"), config);
}

TEST_F(LinkSetupInTmux, AModemChosenFromTheListGivesItsStrings) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    openModemStrings(*screen);
    expectModemStrings(*screen, "NONE", "ATZ", "ATH", "ATDT");

    // Without modem.txt: an error box, then the same form
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("   Could not find file MODEM.TXT!"));
    writeFile(directory / "modem.txt", "001 Generic Hayes compatible\r\n*\r\n01 AT&F\r\n*\r\n");
    screen->sendKeys({"Space"});
    ASSERT_TRUE(screen->await([](const ScreenCapture& s) {
        return s.cell(0, 0).attribute() == 0x79 && s.rowOf("  Setup Modem Strings  ") != -1;
    }));

    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("Generic Hayes compatible"));
    const int first = screen->last().rowOf("Generic Hayes compatible");
    const int column = screen->last().columnOf(first, "Generic Hayes compatible");
    // A row past the end of the list chooses nothing: the chooser stays. The highlight back
    // on the modem, with its help on the bottom line, shows that the keys were read, so the
    // list had been drawn whole: the row below the modem is blank for good.
    screen->sendKeys({"Down", "Down", "Down", "Enter", "Up"});
    ASSERT_TRUE(awaitChecks(*screen, [&](const ScreenCapture& s) {
        EXPECT_NE(s.rowOf("  Choose Modem Type  "), -1);
        EXPECT_TRUE(s.hasAttribute(column, first, 60, 0x21));
        EXPECT_NE(s.rowOf("Hit ENTER to select this modem."), -1);
        EXPECT_EQ(s.textAt(column, first, 60), "Generic Hayes compatible" + std::string(36, ' '));
        EXPECT_EQ(s.textAt(column, first + 1, 60), std::string(60, ' '));
    })) << screen->report();
    screen->sendKeys({"Enter"});
    expectModemStrings(*screen, "Generic Hayes compatible", "AT&F", "ATH", "ATDT");

    leaveModemStrings(*screen, true);
    const std::string config = readFile(directory / "config.ini");
    EXPECT_EQ(IniValue(config, "modem", "type"), "Generic Hayes compatible");
    EXPECT_EQ(IniValue(config, "modem", "initstring"), "AT&F");
    EXPECT_EQ(IniValue(config, "modem", "hangup"), "ATH");
    EXPECT_EQ(IniValue(config, "modem", "dialprefix"), "ATDT");
}

TEST_F(LinkSetupInTmux, TwentyFiveModemsArePagedWithWrapAndEscChoosesNone) {
    const auto directory = gameDirectory();
    writeFile(directory / "modem.txt", ModemList(25));
    auto screen = start(directory);
    openModemStrings(*screen);
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& s) {
        EXPECT_NE(s.rowOf("  Choose Modem Type  "), -1);
        EXPECT_NE(s.rowOf("Modem 100"), -1);
        EXPECT_NE(s.rowOf("Modem 109"), -1);  // the page's last row
    })) << screen->report();
    const int firstRow = screen->last().rowOf("Modem 100");
    const int column = screen->last().columnOf(firstRow, "Modem 100");
    EXPECT_EQ(screen->last().textAt(column, firstRow + 9, 9), "Modem 109");

    const struct {
        const char* key;
        const char* firstModem;
    } pages[] = {
        {"Next", "Modem 110"}, {"Next", "Modem 120"}, {"Next", "Modem 100"}, {"Previous", "Modem 120"}};
    for (const auto& page : pages) {
        SCOPED_TRACE(page.firstModem);
        // "Next page" is selected when a page opens; "Previous page" is below it
        if (std::string(page.key) == "Previous") screen->sendKeys({"Down"});
        screen->sendKeys({"Enter"});
        ASSERT_TRUE(screen->await([&](const ScreenCapture& s) {
            return s.textAt(column, firstRow, 9) == page.firstModem &&
                   s.hasAttribute(column, firstRow - 3, 9, 0x21);
        })) << screen->last().text();
    }
    // The last page: five modems and five blank rows (the page before had modems there)
    EXPECT_TRUE(awaitChecks(*screen, [&](const ScreenCapture& s) {
        EXPECT_EQ(s.textAt(column, firstRow + 4, 9), "Modem 124");
        for (int row = firstRow + 5; row < firstRow + 10; row++)
            EXPECT_EQ(s.textAt(column, row, 60), std::string(60, ' ')) << row;
    })) << screen->report();

    escapeTo(*screen, "  Setup Modem Strings  ");
    expectModemStrings(*screen, "NONE", "ATZ", "ATH", "ATDT");
    // Leaving with no [modem] section stores the three strings shown: a change
    leaveModemStrings(*screen, true);
    const std::string config = readFile(directory / "config.ini");
    EXPECT_EQ(IniValue(config, "modem", "type"), "<missing>");
    EXPECT_EQ(IniValue(config, "modem", "initstring"), "ATZ");
    EXPECT_EQ(IniValue(config, "modem", "hangup"), "ATH");
    EXPECT_EQ(IniValue(config, "modem", "dialprefix"), "ATDT");
}

TEST_F(LinkSetupInTmux, OnlyARealChangeOfTheModemStringsAsksToSave) {
    // An initialisation string too long for a form is shown cut and kept whole
    const std::string init = "AT" + std::string(77, 'Z');
    const std::string shown = init.substr(0, 74);
    const std::string config = CONFIG + "[modem]\r\ntype = Old_modem\r\ninitstring = " + init +
                               "\r\nhangup = ATH\r\ndialprefix = ATDP\r\n\r\n";
    const auto directory = gameDirectory(config);
    {
        // Untouched fields that show the stored values: no change, the serial defaults neither
        auto screen = start(directory);
        openModemStrings(*screen);
        expectModemStrings(*screen, "Old modem", shown, "ATH", "ATDP");
        leaveModemStrings(*screen, false);
        EXPECT_EQ(readFile(directory / "config.ini"), config);
    }
    {
        // An emptied field is stored as NONE
        auto screen = start(directory);
        openModemStrings(*screen);
        screen->sendKeys({"Down", "Down", "BSpace", "BSpace", "BSpace"});
        ASSERT_TRUE(
            screen->await([](const ScreenCapture& s) { return fieldUnder(s, "Hangup string:").empty(); }));
        leaveModemStrings(*screen, true);
        EXPECT_EQ(IniValue(readFile(directory / "config.ini"), "modem", "hangup"), "NONE");
    }
    {
        // NONE shows as the default, which leaving then stores: a change
        auto screen = start(directory);
        openModemStrings(*screen);
        expectModemStrings(*screen, "Old modem", shown, "ATH", "ATDP");
        leaveModemStrings(*screen, true);
        EXPECT_EQ(IniValue(readFile(directory / "config.ini"), "modem", "hangup"), "ATH");
        EXPECT_EQ(IniValue(readFile(directory / "config.ini"), "modem", "initstring"), init);
    }
}

TEST_F(LinkSetupInTmux, ThePhoneNumberIsKeptAndDialingNeedsOne) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& s) {
        EXPECT_NE(s.rowOf("  Modem Game  "), -1);
        EXPECT_EQ(s.textAt(24, 13, 13), "Phone number:");
    })) << screen->report();
    // Dial without a number: an error box, back to the screen
    screen->sendKeys({"Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& s) {
        EXPECT_NE(s.rowOf("There is no number to dial!"), -1);
        EXPECT_TRUE(s.hasAttribute(0, 0, 80, 0xCE));
    })) << screen->report();
    screen->sendKeys({"Space"});
    ASSERT_TRUE(screen->await([](const ScreenCapture& s) {
        return s.cell(0, 0).attribute() == 0x79 && s.rowOf("  Modem Game  ") != -1;
    }));
    screen->sendKeys({"Up", "555-0123"});
    ASSERT_TRUE(awaitChecks(*screen, [](const ScreenCapture& s) {
        EXPECT_NE(s.rowOf("555-0123"), -1);
        EXPECT_TRUE(s.hasAttribute(24, 14, 30, 0x0F));
    })) << screen->report();
    escapeTo(*screen, "  Link Setup  ");
    leave(*screen, true);
    EXPECT_EQ(IniValue(readFile(directory / "config.ini"), "serial", "phonenum"), "555-0123");
}

TEST_F(LinkSetupInTmux, AHandOverSavesEverythingAndReportsAMissingDriver) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("  Serial Game  "));
    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Select Port Speed  "));
    screen->sendKeys({"Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("[19200]"));
    screen->sendKeys({"Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("      Could not run WIREHOP.EXE!")) << screen->last().text();
    const std::string config = readFile(directory / "config.ini");
    EXPECT_EQ(IniValue(config, "serial", "baud"), "19200");
    EXPECT_EQ(IniValue(config, "serial", "irq"), "3");
    EXPECT_TRUE(std::filesystem::exists(directory / "control.txt"));
    screen->sendKeys({"Space"});
    ASSERT_TRUE(screen->await([](const ScreenCapture& s) {
        return s.cell(0, 0).attribute() == 0x79 && s.rowOf("  Serial Game  ") != -1;
    }));
    escapeTo(*screen, "  Link Setup  ");
    // Everything was saved: no prompt
    leave(*screen, false);
}

}  // namespace
