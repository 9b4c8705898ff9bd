// The key assignments below the screens: key names, keys1/keys2 in config.ini, control.txt.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/inifile.hpp"
#include "setup/keyboard_config.hpp"
#include "setup/state.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

// Checks how key assignments travel between config.ini, the scan code table and control.txt.
// load() writes a file, opens it as the shared store G_iniFile and fills G_keyScanCodes from it;
// save() goes the other way and closes the store. The 60 slots are split over two values: keys1
// holds slots 0 to 33 as 68 digits, keys2 slots 34 to 59 as 52. The tests compare the table as one
// string of 120 digits, or look at the text of the written files.
class KeyboardConfig : public testing::Test {
protected:
    // Opens a config.ini of the given content as setup's store and reads the assignments.
    void load(const std::string& content) {
        writeFile("config.ini", content);
        // The table is global and may still hold the codes of an earlier case.
        std::memset(G_keyScanCodes, 0, sizeof G_keyScanCodes);
        G_iniFile = INIFileOpen("config.ini");
        ReadKeyboardConfig();
    }
    // Writes the assignments and the store, as a save does.
    void save() {
        WriteKeyboardConfig();
        INIFileClose("config.ini", G_iniFile);
        G_iniFile = INIFILE_BAD;
    }
    // The store is closed and forgotten: a later test that finds it open would close it again.
    void TearDown() override {
        if (G_iniFile != INIFILE_BAD) INIFileClose("unused.ini", G_iniFile);
        G_iniFile = INIFILE_BAD;
    }
    std::string codes() const {
        std::string text;
        // Two digits and the closing NUL: a byte never needs more.
        char pair[3];
        for (T_byte8 code : G_keyScanCodes) {
            std::snprintf(pair, sizeof pair, "%02X", code);
            text += pair;
        }
        return text;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST(KeyNames, TheFirstRecordOfACodeWinsAndUnknownCodesAreNone) {
    const struct {
        T_byte8 code;
        const char* name;
    } cases[] = {
        {0x11, "W"},    {0x01, "ESC"},   {0x2B, "\\"},    {0x0E, "<--"},   {0x45, "NUMLK"},
        {0x37, "*"},    {0x53, "KPAD."}, {0x52, "KPAD0"}, {0x9C, "K_ENT"}, {0xB5, "KPAD/"},
        {0xC8, "UP"},   {0xD3, "DEL"},   {0xDC, "PAUSE"}, {0xEF, "MACRO"}, {0x54, "????"},
        {0x9D, "NONE"}, {0x00, "NONE"},  {0xFF, "NONE"},  {0x59, "NONE"},  {0x58, "F12"},
    };
    for (const auto& keyCase : cases)
        EXPECT_STREQ(GetKeyName(keyCase.code), keyCase.name) << int{keyCase.code};
    EXPECT_EQ(G_keyNames[KEY_NAME_COUNT - 1].code, 0x00);
    // The key pages show a name in a field of five characters, such as "UP   ".
    for (const T_keyName& keyName : G_keyNames) EXPECT_LE(std::strlen(keyName.p_name), 5u) << keyName.p_name;
}

TEST_F(KeyboardConfig, KeysAreReadPairByPairIntoTheirSlots) {
    const std::string zeros66(66, '0');
    const std::string zeros52(52, '0');
    const std::string noKeys(120, '0');
    // Characters that are no hex digit drop out of their pair: _1a_zz splits into _1, a_ and zz,
    // read as 01, 0A and 00. A lone last digit counts by itself, so 111 gives 11 and 01.
    const struct {
        const char* name;
        std::string content;
        std::string expected;
    } cases[] = {
        {"forward on W", "[keyboard]\nkeys1 = 11" + zeros66 + "\nkeys2 = " + zeros52 + "\n",
         "11" + zeros66 + zeros52},
        {"no keyboard section", "[options]\nboboff = 1\n", noKeys},
        {"keys2 without keys1", "[keyboard]\nkeys2 = C8" + std::string(50, '0') + "\n",
         std::string(68, '0') + "C8" + std::string(50, '0')},
        {"lower case digits", "[keyboard]\nkeys1 = c8d0cbcd\n", "C8D0CBCD" + std::string(112, '0')},
        {"a blank before a digit", "[keyboard]\nkeys1 = _1a_zz\n", "010A" + std::string(116, '0')},
        {"a short value leaves the rest", "[keyboard]\nkeys1 = 111\n", "1101" + std::string(116, '0')},
    };
    for (const auto& readCase : cases) {
        load(readCase.content);
        EXPECT_EQ(codes(), readCase.expected) << readCase.name;
        // Closed under another name, so that config.ini stays as the case wrote it.
        INIFileClose("unused.ini", G_iniFile);
        G_iniFile = INIFILE_BAD;
    }
}

TEST_F(KeyboardConfig, SavingWritesEveryCodeAsTwoUpperCaseDigits) {
    load("[keyboard]\n");
    G_keyScanCodes[0] = 0xC8;
    G_keyScanCodes[23] = 0x9D;  // an empty slot keeps its code
    G_keyScanCodes[33] = 0x0A;
    G_keyScanCodes[34] = 0xff;
    G_keyScanCodes[59] = 0x01;
    save();
    // Slots 1 to 22 give the 44 zeros, slots 24 to 32 the 18, and 0x0A in slot 33 closes keys1.
    // Slot 34 opens keys2 and slots 35 to 58 give its 48 zeros.
    const std::string expected = "\r\n[keyboard]\r\nkeys1 = C8" + std::string(44, '0') + "9D" +
                                 std::string(18, '0') + "0A\r\nkeys2 = FF" + std::string(48, '0') +
                                 "01\r\n\r\n\r\n";
    EXPECT_EQ(readFile("config.ini"), expected);

    // Reading the saved file back shows that codes above 0x7F survive the round trip.
    load(readFile("config.ini"));
    EXPECT_EQ(G_keyScanCodes[23], 0x9D);
    EXPECT_EQ(G_keyScanCodes[34], 0xFF);
}

TEST_F(KeyboardConfig, WithoutAssignmentsEveryKeyIsZeroAndNone) {
    load("");
    save();
    EXPECT_EQ(readFile("config.ini"), "\r\n[keyboard]\r\nkeys1 = " + std::string(68, '0') +
                                          "\r\nkeys2 = " + std::string(52, '0') + "\r\n\r\n\r\n");
    EXPECT_NE(readFile("control.txt").find("Forward\t\t^009:NONE^007\r\n"), std::string::npos);
}

TEST_F(KeyboardConfig, TheControlFileListsEveryNamedSlotInDosText) {
    load("");
    // Codes 1 to 60 make the slot visible in the listing: slot 1 gets code 2, the key 1, and slot
    // 22 gets 0x17, the key I.
    for (T_word16 slot = 0; slot < KEYBOARD_NUM_ACTIONS; slot++)
        G_keyScanCodes[slot] = static_cast<T_byte8>(slot + 1);
    G_keyScanCodes[0] = 0xC8;
    G_keyScanCodes[58] = 0x9D;
    writeFile("control.txt", std::string(5000, 'x'));  // an old, longer listing is replaced
    save();
    const std::string control = readFile("control.txt");
    const std::string expectedStart =
        "\r\n^036   Vorrindale\r\n^003   Keyboard Commands\r\n^007\r\n"
        "Forward\t\t^009:UP^007\r\n"
        "Backward\t\t^009:1^007\r\n"
        "Turn left\t\t^009:2^007\r\n"
        "Turn right\t^009:3^007\r\n";
    EXPECT_EQ(control.substr(0, expectedStart.size()), expectedStart);
    // Slot 23 (code 0x18) is skipped: rune 9 is followed by the inventory line.
    EXPECT_NE(control.find("Spell rune 9\t^009:I^007\r\nINV menu ^003ALT\t^009:P^007\r\n"),
              std::string::npos);
    const std::string expectedEnd =
        "Msgs down\t^009:SPACE^007\r\nTime of day\t^009:CAPLK^007\r\nGamma ^003ALT\t^009:NONE^007\r\n";
    EXPECT_EQ(control.substr(control.size() - expectedEnd.size()), expectedEnd);
    size_t lines = 0;
    for (size_t at = control.find("\r\n"); at != std::string::npos; at = control.find("\r\n", at + 2))
        lines++;
    // Four heading lines, then one line for each of the 60 slots but 23 and 59, which are not
    // listed.
    EXPECT_EQ(lines, 4u + 58u);
    EXPECT_EQ(control.find('\n', 0), 1u);  // no bare line feed anywhere
    // The first line feed is at index 1, so at - 1 stays inside the text.
    for (size_t at = control.find('\n'); at != std::string::npos; at = control.find('\n', at + 1))
        EXPECT_EQ(control[at - 1], '\r') << at;
}

}  // namespace
