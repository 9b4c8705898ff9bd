// The INI store: the reader's syntax, look-ups, changes with blanks and underscores, the
// written form, and the safe write when the store is closed.
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/inifile.hpp"
#include "common/memory.hpp"
#include "tests/support/failure_log.hpp"

namespace {

using testing::ExitedWithCode;
using testsupport::readFile;
using testsupport::writeFile;

using IniFileTest = testsupport::ScratchTest;

// The value of one key of a file, read through a fresh store; "(none)" when missing.
std::string ValueIn(const std::string& content, const char* p_category, const char* p_key) {
    writeFile("read.ini", content);
    T_iniFile p_ini = INIFileOpen("read.ini");
    const char* p_value = INIFileGet(p_ini, p_category, p_key);
    std::string value = p_value != NULL ? p_value : "(none)";
    INIFileClose("read.ini", p_ini);
    return value;
}

TEST_F(IniFileTest, LookUpsFindKeysOfTheirCategoryByExactName) {
    writeFile("config.ini", "[serial]\r\ncomport = COM2\r\nirq = 4\r\n");
    T_iniFile p_ini = INIFileOpen("config.ini");
    EXPECT_STREQ(INIFileGet(p_ini, "serial", "comport"), "COM2");
    EXPECT_STREQ(INIFileGet(p_ini, "serial", "irq"), "4");
    EXPECT_EQ(INIFileGet(p_ini, "serial", "baud"), nullptr);
    EXPECT_EQ(INIFileGet(p_ini, "Serial", "comport"), nullptr);
    EXPECT_EQ(INIFileGet(p_ini, "modem", "comport"), nullptr);
    EXPECT_EQ(INIFileClose("config.ini", p_ini), TRUE);
}

TEST_F(IniFileTest, KeyLinesFollowTheirSyntaxToTheCharacter) {
    struct LineCase {
        const char* line;
        const char* expected;
    };
    const LineCase cases[] = {
        {"comport = COM2", "COM2"},
        {"comport=COM2", "OM2"},  // the character after "=" is skipped, whatever it is
        {"comport = ", ""},
        {"comport =", ""},
        {"comport", "(none)"},
        {"comport words = COM3", "COM3"},  // the key is the first word
        {"comport\t= COM3", "COM3"},
        {"comport = a  b  ", "a  b  "},  // trailing blanks stay
        {"comport = a_b", "a b"},
        {" comport = COM4", "(none)"},
        {"=comport = COM4", "(none)"},
        {";comport = COM4", "(none)"},
        {"comport = x=y", "x=y"},
    };
    for (const LineCase& lineCase : cases)
        EXPECT_EQ(ValueIn(std::string("[serial]\r\n") + lineCase.line + "\r\n", "serial", "comport"),
                  lineCase.expected)
            << lineCase.line;
}

TEST_F(IniFileTest, CategoryAndFileCornersFollowTheSyntax) {
    // A category without "]" runs to the end of its line
    EXPECT_EQ(ValueIn("[serial\r\ncomport = COM2\r\n", "serial", "comport"), "COM2");
    // Keys before the first category are dropped
    EXPECT_EQ(ValueIn("comport = COM1\r\n[serial]\r\n", "serial", "comport"), "(none)");
    // A last line without a line end keeps all its characters
    EXPECT_EQ(ValueIn("[serial]\r\ncomport = COM2", "serial", "comport"), "COM2");
    // Lines may end in a line feed alone
    EXPECT_EQ(ValueIn("[serial]\ncomport = COM2\n", "serial", "comport"), "COM2");
    // Repeated categories merge, and a repeated key takes the later value
    const std::string repeated = "[a]\r\nx = 1\r\n[b]\r\ny = 2\r\n[a]\r\nx = 3\r\nz = 4\r\n";
    EXPECT_EQ(ValueIn(repeated, "a", "x"), "3");
    EXPECT_EQ(ValueIn(repeated, "a", "z"), "4");
    // Values are cut to 79 characters
    EXPECT_EQ(ValueIn("[a]\r\nx = " + std::string(100, 'v') + "\r\n", "a", "x"), std::string(79, 'v'));
}

TEST_F(IniFileTest, TheWrittenFormHasItsBlankLinesAndTextLineEnds) {
    // Given a file with comments and odd lines, and a change
    writeFile("config.ini",
              "; setup's file\r\n[serial]\r\ncomport=COM2\r\n\r\nnonsense\r\n[sound]\r\nmusic = on\r\n");
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, "serial", "irq", "4");
    INIFilePut(p_ini, "general", "name", "my game");

    // When it is closed, Then the file holds the store in order, without what did not fit
    EXPECT_EQ(INIFileClose("config.ini", p_ini), TRUE);
    EXPECT_EQ(readFile("config.ini"),
              "\r\n[serial]\r\ncomport = OM2\r\nirq = 4\r\n"
              "\r\n[sound]\r\nmusic = on\r\n"
              "\r\n[general]\r\nname = my_game\r\n\r\n\r\n");
    EXPECT_FALSE(std::filesystem::exists("inisave.$$$"));
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
}

TEST_F(IniFileTest, AChangedStoreWithoutCategoriesWritesOnlyTwoLineEnds) {
    T_iniFile p_ini = INIFileOpen("config.ini");
    p_ini->isChanged = TRUE;
    EXPECT_EQ(INIFileClose("config.ini", p_ini), TRUE);
    EXPECT_EQ(readFile("config.ini"), "\r\n\r\n");
}

TEST_F(IniFileTest, BlanksAreStoredAsUnderscoresAndGotBackAsBlanks) {
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, "game", "name", "my game");
    INIFilePut(p_ini, "game", "path", "a_b");
    INIFilePut(p_ini, "game", "tabs", "t\tv\rw\nx");
    EXPECT_STREQ(INIFileGet(p_ini, "game", "name"), "my game");
    EXPECT_STREQ(INIFileGet(p_ini, "game", "path"), "a b");
    // A value that was got is written with its blanks; one that was only put, with underscores
    EXPECT_EQ(INIFileClose("config.ini", p_ini), TRUE);
    EXPECT_EQ(readFile("config.ini"),
              "\r\n[game]\r\nname = my game\r\npath = a b\r\ntabs = t_v_w_x\r\n\r\n\r\n");
}

TEST_F(IniFileTest, AWrittenStoreReadsBackTheSame) {
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, "b", "k2", "two words");
    INIFilePut(p_ini, "a", "k1", "1");
    INIFilePut(p_ini, "b", "k1", "");
    INIFileClose("config.ini", p_ini);

    p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, "a", "k1", "1");  // written again unchanged
    INIFileClose("again.ini", p_ini);
    EXPECT_EQ(readFile("again.ini"), readFile("config.ini"));
    EXPECT_EQ(ValueIn(readFile("config.ini"), "b", "k2"), "two words");
}

TEST_F(IniFileTest, OverlongNamesAndValuesAreCutAndFoundByTheirCutName) {
    const std::string longName(40, 'n');
    const std::string cutName(31, 'n');
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, longName.c_str(), longName.c_str(), std::string(90, 'v').c_str());
    EXPECT_EQ(INIFileGet(p_ini, longName.c_str(), longName.c_str()), std::string(79, 'v'));
    EXPECT_EQ(INIFileGet(p_ini, cutName.c_str(), cutName.c_str()), std::string(79, 'v'));
    INIFileClose("config.ini", p_ini);
    EXPECT_EQ(readFile("config.ini"),
              "\r\n[" + cutName + "]\r\n" + cutName + " = " + std::string(79, 'v') + "\r\n\r\n\r\n");
}

TEST_F(IniFileTest, AValueGotAndPutBackStaysWhole) {
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, "game", "name", "my game");
    char* p_value = INIFileGet(p_ini, "game", "name");
    INIFilePut(p_ini, "game", "name", p_value);
    EXPECT_STREQ(p_value, "my_game");
    INIFileClose("config.ini", p_ini);
}

TEST_F(IniFileTest, GetStringCopiesAsABoundedCopyOrGivesTheEmptyString) {
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, "modem", "init", "ATZ");
    char buffer[8];

    std::memset(buffer, '#', sizeof(buffer));
    INIFileGetString(p_ini, "modem", "init", buffer, 6);
    EXPECT_EQ(std::string(buffer, 8), std::string("ATZ\0\0\0##", 8));

    std::memset(buffer, '#', sizeof(buffer));
    INIFileGetString(p_ini, "modem", "init", buffer, 3);
    EXPECT_EQ(std::string(buffer, 8), "ATZ#####");  // no NUL when the value fills maxLength

    std::memset(buffer, '#', sizeof(buffer));
    INIFileGetString(p_ini, "modem", "dial", buffer, 6);
    EXPECT_EQ(buffer[0], '\0');
    INIFileClose("config.ini", p_ini);
}

TEST_F(IniFileTest, ClosingWithoutAChangeWritesNothing) {
    writeFile("config.ini", "; comment\r\n[serial]\r\ncomport=COM2\r\n");
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFileGet(p_ini, "serial", "comport");
    EXPECT_EQ(INIFileClose("config.bak", p_ini), TRUE);
    EXPECT_FALSE(std::filesystem::exists("config.bak"));
    EXPECT_EQ(readFile("config.ini"), "; comment\r\n[serial]\r\ncomport=COM2\r\n");
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
}

TEST_F(IniFileTest, AStoreIsWrittenInTheTargetsOwnDirectory) {
    std::filesystem::create_directory("game");
    writeFile("game/config.ini", "[old]\r\n");
    T_iniFile p_ini = INIFileOpen("game\\config.ini");
    INIFilePut(p_ini, "new", "key", "value");
    EXPECT_EQ(INIFileClose("game\\config.ini", p_ini), TRUE);
    EXPECT_EQ(readFile("game/config.ini"), "\r\n[old]\r\n\r\n[new]\r\nkey = value\r\n\r\n\r\n");
    EXPECT_FALSE(std::filesystem::exists("game/inisave.$$$"));
    EXPECT_FALSE(std::filesystem::exists("inisave.$$$"));
}

TEST_F(IniFileTest, AStoreThatCannotBeWrittenIsReportedAndStillDestroyed) {
    // Given targets that cannot take the file: a missing directory, a directory, a read-only file
    std::filesystem::create_directory("taken.ini");
    writeFile("readonly.ini", "[old]\r\n");
    std::filesystem::permissions("readonly.ini", std::filesystem::perms::owner_read);
    for (const char* p_target : {"nowhere/config.ini", "taken.ini", "readonly.ini"}) {
        // When a changed store is closed over it
        T_iniFile p_ini = INIFileOpen("config.ini");
        INIFilePut(p_ini, "a", "b", "c");
        // Then the failure is reported, the store is gone and no temporary file is left
        EXPECT_EQ(INIFileClose(p_target, p_ini), FALSE) << p_target;
        EXPECT_EQ(MemGetSizeAllocated(), 0u) << p_target;
        EXPECT_FALSE(std::filesystem::exists("inisave.$$$")) << p_target;
    }
    EXPECT_TRUE(std::filesystem::is_directory("taken.ini"));
    EXPECT_EQ(readFile("readonly.ini"), "[old]\r\n");
}

TEST_F(IniFileTest, AStoreThatCannotBeWrittenLeavesTheOldFileInARead_OnlyDirectory) {
    // Given a configuration in a directory that the program may not write to
    std::filesystem::create_directory("locked");
    writeFile("locked/config.ini", "[old]\r\n");
    std::filesystem::permissions(scratch_.path(), std::filesystem::perms::others_exec,
                                 std::filesystem::perm_options::add);
    std::filesystem::permissions("locked",
                                 std::filesystem::perms::owner_write | std::filesystem::perms::others_write,
                                 std::filesystem::perm_options::remove);

    // When a changed store is closed over it (as an ordinary user: root writes anywhere)
    EXPECT_EXIT(
        {
            if (::geteuid() == 0 && ::setuid(65534) != 0) std::_Exit(2);
            T_iniFile p_ini = INIFileOpen("locked/config.ini");
            INIFilePut(p_ini, "new", "key", "value");
            std::_Exit(INIFileClose("locked/config.ini", p_ini) == FALSE ? 0 : 1);
        },
        ExitedWithCode(0), "");

    // Then the old file is as it was and no temporary file is left
    EXPECT_EQ(readFile("locked/config.ini"), "[old]\r\n");
    EXPECT_FALSE(std::filesystem::exists("locked/inisave.$$$"));
    std::filesystem::permissions("locked", std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::add);
}

// The keys of a file as "category/key=value", in store order.
std::vector<std::string> KeysIn(const char* p_filename) {
    std::vector<std::string> keys;
    T_iniFile p_ini = INIFileOpen(p_filename);
    for (T_doubleLinkListElement category = DoubleLinkListGetFirst(p_ini->categoryList);
         category != DOUBLE_LINK_LIST_ELEMENT_BAD; category = DoubleLinkListElementGetNext(category)) {
        const T_iniCategory* p_category =
            FarValuePointer<T_iniCategory>(DoubleLinkListElementGetData(category));
        for (T_doubleLinkListElement key = DoubleLinkListGetFirst(p_category->keyList);
             key != DOUBLE_LINK_LIST_ELEMENT_BAD; key = DoubleLinkListElementGetNext(key)) {
            const T_iniKey* p_key = FarValuePointer<T_iniKey>(DoubleLinkListElementGetData(key));
            keys.push_back(std::string(p_category->name) + "/" + p_key->name + "=" + p_key->value);
        }
    }
    INIFileClose(p_filename, p_ini);
    return keys;
}

TEST_F(IniFileTest, AnOverlongLineIsOneLineAndNeverComesBackAsKeysOfItsOwn) {
    // Given lines longer than the 159 characters read at a time, whose continuations look like
    // key lines, and a comment line longer than two pieces
    const std::string value(152, 'v');  // "note = " and the value fill the 159 characters
    writeFile("config.ini", "[serial]\r\nnote = " + value + "junk = 1\r\n" + ";" + std::string(400, 'c') +
                                "=\r\n" + std::string(159, 'k') + "\r\nirq = 4\r\n" +
                                "tail = " + std::string(152, 't') + "more = 2");

    // When the file is read, changed and written back
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, "serial", "baud", "9600");
    ASSERT_EQ(INIFileClose("config.ini", p_ini), TRUE);

    // Then each line is read as one (its value cut as every value is), and their continuations
    // are no keys, neither after the reading nor after the writing
    const std::vector<std::string> expected = {"serial/note=" + value.substr(0, 79), "serial/irq=4",
                                               "serial/tail=" + std::string(79, 't'), "serial/baud=9600"};
    EXPECT_EQ(KeysIn("config.ini"), expected);
}

TEST_F(IniFileTest, AFileTooLargeForTheMemoryIsReadInPartAndNeverWritten) {
    // Given a config.ini of many thousand keys, far more than the memory holds
    std::string content = "[serial]\r\nirq = 4\r\n[extra]\r\n";
    for (int i = 0; i < 40000; i++) content += "key" + std::to_string(i) + " = " + std::to_string(i) + "\r\n";
    writeFile("config.ini", content);

    // When it is opened, Then the store holds the beginning, says it is partial, and leaves
    // the reserve free for the program
    T_iniFile p_ini = INIFileOpen("config.ini");
    EXPECT_EQ(p_ini->isPartial, TRUE);
    EXPECT_STREQ(INIFileGet(p_ini, "serial", "irq"), "4");
    EXPECT_STREQ(INIFileGet(p_ini, "extra", "key0"), "0");
    EXPECT_EQ(INIFileGet(p_ini, "extra", "key39999"), nullptr);
    EXPECT_GE(MemGetFreeMemory(), INIFILE_MEMORY_RESERVE - 1024);

    // And a changed store is kept with its change, but never written over the file
    INIFilePut(p_ini, "serial", "irq", "3");
    EXPECT_EQ(INIFileSave("config.ini", p_ini), FALSE);
    EXPECT_EQ(p_ini->isChanged, TRUE);
    EXPECT_STREQ(INIFileGet(p_ini, "serial", "irq"), "3");
    EXPECT_EQ(INIFileClose("config.ini", p_ini), FALSE);
    EXPECT_EQ(readFile("config.ini"), content);
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
}

TEST_F(IniFileTest, AFileOfEndlessRepeatsIsReadInPartToo) {
    // Given one key repeated far more often than lines are taken, after many comment lines
    std::string content(20000 * 3, ';');
    for (std::size_t i = 2; i < content.size(); i += 3) content[i] = '\n';
    content += "[a]\r\n";
    for (int i = 0; i < INIFILE_MAX_LINES + 10; i++) content += "x = " + std::to_string(i) + "\r\n";
    writeFile("config.ini", content + "last = 1\r\n");

    // When it is opened, Then the comments cost nothing and the reading ends after the lines taken
    T_iniFile p_ini = INIFileOpen("config.ini");
    EXPECT_EQ(p_ini->isPartial, TRUE);
    EXPECT_STREQ(INIFileGet(p_ini, "a", "x"), std::to_string(INIFILE_MAX_LINES - 2).c_str());
    EXPECT_EQ(INIFileGet(p_ini, "a", "last"), nullptr);
    INIFileClose("config.ini", p_ini);
}

TEST_F(IniFileTest, ASaveKeepsTheStoreOpenAndAFailedOneKeepsItChanged) {
    writeFile("config.ini", "[serial]\r\nirq = 4\r\n");
    T_iniFile p_ini = INIFileOpen("config.ini");
    INIFilePut(p_ini, "serial", "irq", "3");
    EXPECT_EQ(INIFileSave("nowhere/config.ini", p_ini), FALSE);
    EXPECT_EQ(p_ini->isChanged, TRUE);
    EXPECT_EQ(INIFileSave("config.ini", p_ini), TRUE);
    EXPECT_EQ(p_ini->isChanged, FALSE);
    EXPECT_STREQ(INIFileGet(p_ini, "serial", "irq"), "3");
    EXPECT_EQ(INIFileClose("config.ini", p_ini), TRUE);
    EXPECT_EQ(readFile("config.ini"), "\r\n[serial]\r\nirq = 3\r\n\r\n\r\n");
}

TEST_F(IniFileTest, AStoreWithABrokenTagIsRefused) {
    struct MisuseCase {
        const char* name;
        void (*misuse)(T_iniFile);
        const char* routine;
    };
    const MisuseCase cases[] = {
        {"get", [](T_iniFile p_ini) { INIFileGet(p_ini, "a", "b"); }, "INIFileGet"},
        {"put", [](T_iniFile p_ini) { INIFilePut(p_ini, "a", "b", "c"); }, "INIFilePut"},
    };
    for (const MisuseCase& misuseCase : cases) {
        SCOPED_TRACE(misuseCase.name);
        const std::vector<std::string> expected = {
            "Failure: p_ini->tag == INIFILE_TAG (FILE: INIFILE  LINE: #)",
            "Call stack:", std::string("  ") + misuseCase.routine + " (FILE: INIFILE  LINE: #)"};
        EXPECT_EXIT(
            {
                T_iniFile p_ini = INIFileOpen("config.ini");
                p_ini->tag = INIFILE_DEAD_TAG;
                misuseCase.misuse(p_ini);
            },
            ExitedWithCode(3), testsupport::FailureOutputPattern(expected));
        EXPECT_EQ(testsupport::ReadFailureLog(), testsupport::FailureRecord(expected));
    }
    EXPECT_EXIT(INIFileGetString(INIFileOpen("config.ini"), "a", "b", nullptr, 4), ExitedWithCode(3),
                "Failure: p_string != NULL \\(FILE: INIFILE  LINE: [0-9]+\\)");
}

}  // namespace
