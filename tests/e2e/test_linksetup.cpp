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
#include "tests/support/tmux_screen.hpp"

namespace {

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
    static void expectModemStrings(const ScreenCapture& screen, const std::string& type,
                                   const std::string& init, const std::string& hangup,
                                   const std::string& dial) {
        EXPECT_NE(screen.rowOf("Modem type: " + type + " "), -1) << screen.text();
        EXPECT_EQ(fieldUnder(screen, "Init string:"), init);
        EXPECT_EQ(fieldUnder(screen, "Hangup string:"), hangup);
        EXPECT_EQ(fieldUnder(screen, "Dial prefix:"), dial);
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
    EXPECT_TRUE(screen->last().hasAttribute(21, 11, 24, 0x21));
    EXPECT_EQ(screen->last().textAt(21, 11, 24), "Serial game (null modem)");
    EXPECT_EQ(screen->last().textAt(21, 12, 10), "Modem game");
    EXPECT_EQ(screen->last().textAt(21, 13, 4), "Exit");
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("  Serial Game  "));
    const ScreenCapture& serial = screen->last();
    EXPECT_EQ(portLabel(serial, 0), "COM port               [ COM2]");
    EXPECT_EQ(portLabel(serial, 1), "Port speed             [ 9600]");
    EXPECT_EQ(portLabel(serial, 2), "UART port address      [0x2F8]");
    EXPECT_EQ(portLabel(serial, 3), "IRQ Level              [    3]");
    EXPECT_TRUE(serial.hasAttribute(PORT_COLUMN, SERIAL_FIRST_PORT_ROW, 30, 0x21));
    EXPECT_EQ(serial.textAt(PORT_COLUMN, 13, 13), "Host the game");
    EXPECT_EQ(serial.textAt(PORT_COLUMN, 14, 13), "Join the game");

    const char* const choosers[] = {"  Select COM Port  ", "  Select Port Speed  ", "  Select UART Port  ",
                                    "  Select IRQ  "};
    for (const char* chooser : choosers) {
        screen->sendKeys({"Enter"});
        ASSERT_TRUE(screen->awaitText(chooser));
        screen->sendKeys({"Down"});
        escapeTo(*screen, "  Serial Game  ");
        screen->sendKeys({"Down"});
    }
    EXPECT_EQ(portLabel(screen->last(), 0), "COM port               [ COM2]");
    EXPECT_EQ(portLabel(screen->last(), 3), "IRQ Level              [    3]");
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
    ASSERT_TRUE(screen->awaitText("[ COM3]"));
    EXPECT_EQ(portLabel(screen->last(), 0), "COM port               [ COM3]");
    EXPECT_EQ(portLabel(screen->last(), 1), "Port speed             [ 9600]");
    EXPECT_EQ(portLabel(screen->last(), 2), "UART port address      [0x3E8]");
    EXPECT_EQ(portLabel(screen->last(), 3), "IRQ Level              [    4]");

    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Select Port Speed  "));
    screen->sendKeys({"Down", "Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("[57600]"));
    EXPECT_EQ(portLabel(screen->last(), 1), "Port speed             [57600]");

    // Typed values: the field starts with the stored one
    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Select UART Port  "));
    EXPECT_NE(screen->last().rowOf("UART io address 0x2E8"), -1);
    screen->sendKeys({"Down", "Down", "Down", "Down"});
    ASSERT_TRUE(screen->awaitText("Enter user specified address in hexidecimal."));
    EXPECT_EQ(fieldUnder(screen->last(), "User specified:"), "0x3E8");
    screen->sendKeys({"BSpace", "BSpace", "BSpace", "BSpace", "BSpace", "2E8", "Enter"});
    ASSERT_TRUE(screen->awaitText("[  2E8]"));
    EXPECT_EQ(portLabel(screen->last(), 2), "UART port address      [  2E8]");

    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Select IRQ  "));
    EXPECT_NE(screen->last().rowOf("IRQ Level 3"), -1);
    screen->sendKeys({"Down", "Down", "BSpace", "7", "Enter"});
    ASSERT_TRUE(screen->awaitText("[    7]"));

    // Esc in a chooser after earlier choices keeps them
    screen->sendKeys({"Up", "Up", "Up", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Select COM Port  "));
    screen->sendKeys({"Down"});
    escapeTo(*screen, "  Serial Game  ");
    EXPECT_EQ(portLabel(screen->last(), 0), "COM port               [ COM3]");
    EXPECT_EQ(portLabel(screen->last(), 3), "IRQ Level              [    7]");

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
    ASSERT_TRUE(screen->awaitText("  Serial Game  "));
    const int row = screen->last().rowOf("UART port address      [0x");
    ASSERT_NE(row, -1) << screen->last().text();
    EXPECT_EQ(screen->last().textAt(2, row, 76),
              "UART port address      [" + address.substr(0, 49) + "] \u2502");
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
    expectModemStrings(screen->last(), "NONE", "ATZ", "ATH", "ATDT");

    // Without modem.txt: an error box, then the same form
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("   Could not find file MODEM.TXT!"));
    writeFile(directory / "modem.txt", "001 Generic Hayes compatible\r\n*\r\n01 AT&F\r\n*\r\n");
    screen->sendKeys({"Space"});
    ASSERT_TRUE(screen->await([](const ScreenCapture& s) {
        return s.cell(0, 0).attribute() == 0x79 && s.rowOf("  Setup Modem Strings  ") != -1;
    }));

    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("  Choose Modem Type  "));
    const int first = screen->last().rowOf("Generic Hayes compatible");
    ASSERT_NE(first, -1);
    const int column = screen->last().columnOf(first, "Generic Hayes compatible");
    EXPECT_EQ(screen->last().textAt(column, first, 60), "Generic Hayes compatible" + std::string(36, ' '));
    EXPECT_EQ(screen->last().textAt(column, first + 1, 60), std::string(60, ' '));
    // A row past the end of the list chooses nothing: the chooser stays
    screen->sendKeys({"Down", "Down", "Down", "Enter", "Up"});
    ASSERT_TRUE(screen->await([&](const ScreenCapture& s) {
        return s.hasAttribute(column, first, 60, 0x21);
    })) << screen->last().text();
    EXPECT_NE(screen->last().rowOf("Hit ENTER to select this modem."), -1);
    screen->sendKeys({"Enter"});
    ASSERT_TRUE(screen->awaitText("Modem type: Generic Hayes compatible"));
    expectModemStrings(screen->last(), "Generic Hayes compatible", "AT&F", "ATH", "ATDT");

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
    ASSERT_TRUE(screen->awaitText("  Choose Modem Type  "));
    const int firstRow = screen->last().rowOf("Modem 100");
    ASSERT_NE(firstRow, -1);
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
    // The last page: five modems and five blank rows
    EXPECT_EQ(screen->last().textAt(column, firstRow + 4, 9), "Modem 124");
    EXPECT_EQ(screen->last().textAt(column, firstRow + 5, 60), std::string(60, ' '));

    escapeTo(*screen, "  Setup Modem Strings  ");
    expectModemStrings(screen->last(), "NONE", "ATZ", "ATH", "ATDT");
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
        expectModemStrings(screen->last(), "Old modem", shown, "ATH", "ATDP");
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
        expectModemStrings(screen->last(), "Old modem", shown, "ATH", "ATDP");
        leaveModemStrings(*screen, true);
        EXPECT_EQ(IniValue(readFile(directory / "config.ini"), "modem", "hangup"), "ATH");
        EXPECT_EQ(IniValue(readFile(directory / "config.ini"), "modem", "initstring"), init);
    }
}

TEST_F(LinkSetupInTmux, ThePhoneNumberIsKeptAndDialingNeedsOne) {
    const auto directory = gameDirectory();
    auto screen = start(directory);
    screen->sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("  Modem Game  "));
    EXPECT_EQ(screen->last().textAt(24, 13, 13), "Phone number:");
    // Dial without a number: an error box, back to the screen
    screen->sendKeys({"Down", "Down", "Down", "Down", "Down", "Down", "Enter"});
    ASSERT_TRUE(screen->awaitText("There is no number to dial!")) << screen->last().text();
    EXPECT_TRUE(screen->last().hasAttribute(0, 0, 80, 0xCE));
    screen->sendKeys({"Space"});
    ASSERT_TRUE(screen->await([](const ScreenCapture& s) {
        return s.cell(0, 0).attribute() == 0x79 && s.rowOf("  Modem Game  ") != -1;
    }));
    screen->sendKeys({"Up", "555-0123"});
    ASSERT_TRUE(screen->awaitText("555-0123"));
    EXPECT_TRUE(screen->last().hasAttribute(24, 14, 30, 0x0F));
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
