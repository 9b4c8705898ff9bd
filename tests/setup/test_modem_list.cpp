// modem.txt read into the modem tables: the two parts, the cuts, the numbers that name no
// string, a last line without a line end, and a missing file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "setup/modem_list.hpp"
#include "tests/setup/scripted_keyboard.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::writeFile;
using Modems = std::vector<std::pair<std::string, std::string>>;  // name, initialisation string

// Checks how LoadModemList turns modem.txt into the global modem tables. The file has two parts
// closed by a line with an asterisk: modems, numbered and named, then initialisation strings. A
// test writes the file into a scratch directory, or leaves it out, and loads it; LoadedModems then
// reads the tables back as pairs of name and string, which also exercises the lookup from a
// modem's number to its string.
Modems LoadedModems() {
    Modems modems;
    for (T_word16 i = 0; i < G_modemCount; i++) modems.emplace_back(G_modems[i].name, ModemGetInitString(i));
    return modems;
}

// The modems share the number 001 and so the one string; their names count from 0, which makes the
// 300th "Modem 299".
std::string ManyModems(int count) {
    std::string content;
    for (int i = 0; i < count; i++) content += "001 Modem " + std::to_string(i) + "\r\n";
    return content + "*\r\n01 AT&F\r\n*\r\n";
}

class ModemList : public testing::Test {
protected:
    testsupport::ScratchDirectory scratch_;
};

TEST_F(ModemList, ReadsModemsAndTheirInitialisationStrings) {
    const std::string longName(70, 'n');
    const std::string longString(90, 's');
    // A number counts the strings from 1: with AT&F and ATZ loaded, 2 finds ATZ while 0, 3 and -1
    // find nothing and give an empty string. The name starts at the fifth character whatever
    // stands before it, so "65537 Wrapped" becomes "7 Wrapped".
    const struct {
        const char* name;
        std::string content;
        Modems modems;
        T_word16 initStrings;
    } cases[] = {
        {"one modem",
         "001 Generic Hayes compatible\r\n*\r\n01 AT&F\r\n*\r\n",
         {{"Generic Hayes compatible", "AT&F"}},
         1},
        {"no line end on the last line",
         "001 A\r\n002 B\r\n*\r\n01 AT&F\r\n02 ATZ",
         {{"A", "AT&F"}, {"B", "ATZ"}},
         2},
        {"DOS or host line ends",
         "2   Two\n1   One\n*\n01 AT&F\n02 AT&F1\n",
         {{"Two", "AT&F1"}, {"One", "AT&F"}},
         2},
        {"cut to 59 and 79",
         "001 " + longName + "\r\n*\r\n01 " + longString + "\r\n*\r\n",
         {{longName.substr(0, 59), longString.substr(0, 79)}},
         1},
        {"numbers that name no string",
         "000 Zero\r\n003 Three\r\n-01 Minus\r\n  2 Blanks\r\n65537 Wrapped\r\n*\r\n01 AT&F\r\n02 "
         "ATZ\r\n*\r\n",
         {{"Zero", ""}, {"Three", ""}, {"Minus", ""}, {"Blanks", "ATZ"}, {"7 Wrapped", ""}},
         2},
        {"a line longer than the format",
         "001 " + std::string(120, 'x') + "\r\n*\r\n01 AT&F\r\n",
         {{std::string(59, 'x'), "AT&F"}},
         1},
        {"a NUL byte ends a line's text, not the line",
         std::string("001 Nul\0led\r\n002 Next\r\n*\r\n01 AT&F\r\n", 35),
         {{"Nul", "AT&F"}, {"Next", ""}},
         1},
        {"no strings part", "001 Lonely\r\n", {{"Lonely", ""}}, 0},
        {"an empty file", "", {}, 0},
    };
    for (const auto& listCase : cases) {
        SCOPED_TRACE(listCase.name);
        writeFile("modem.txt", listCase.content);
        ASSERT_EQ(LoadModemList(), TRUE);
        EXPECT_EQ(LoadedModems(), listCase.modems);
        EXPECT_EQ(G_initStringCount, listCase.initStrings);
    }
}

TEST_F(ModemList, KeepsThreeHundredModemsAndReadsTheStringsAfterTheRest) {
    writeFile("modem.txt", ManyModems(305));
    ASSERT_EQ(LoadModemList(), TRUE);
    // Modems past the limit are read over up to the asterisk, and the string after it still loads.
    EXPECT_EQ(G_modemCount, MODEM_MAX_COUNT);
    EXPECT_STREQ(G_modems[299].name, "Modem 299");
    EXPECT_STREQ(ModemGetInitString(299), "AT&F");
    EXPECT_EQ(G_initStringCount, 1);

    // The tables are filled afresh on every reading.
    writeFile("modem.txt", ManyModems(25));
    ASSERT_EQ(LoadModemList(), TRUE);
    EXPECT_EQ(G_modemCount, 25);
}

TEST_F(ModemList, AMissingFileIsReportedInAnErrorBox) {
    testsupport::ScriptedKeyboard keyboard;
    keyboard.step([] { EXPECT_NE(testsupport::RowOf("   Could not find file MODEM.TXT!"), -1); },
                  {testsupport::KEY_SPACE});
    EXPECT_EQ(LoadModemList(), FALSE);
    EXPECT_EQ(G_modemCount, 0);
    // No step left proves that the box came up and waited, since the check runs only when a key is
    // asked for.
    EXPECT_EQ(keyboard.stepsLeft(), 0u);
}

}  // namespace
