// File access: the open modes and their effect on existing files, the limit on open files,
// transfers, loading a whole file, sizes and existence.
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "common/file.hpp"
#include "common/memory.hpp"
#include "tests/support/failure_log.hpp"

namespace {

using testing::ExitedWithCode;
using testsupport::readFile;
using testsupport::writeFile;

using FileTest = testsupport::ScratchTest;

// Longer than the ten bytes written over it and made of a letter that is no digit, so both a cut
// file and a misplaced write show up in the comparison.
const std::string kHundredBytes(100, 'o');

// A missing file is an ordinary result for the caller to test, not a failure stop, and the failed
// open takes none of the limited file slots.
TEST_F(FileTest, ReadingAMissingFileGivesBadAndLeavesTheCountAlone) {
    EXPECT_EQ(FileOpen("missing.dat", FILE_MODE_READ), FILE_BAD);
    EXPECT_EQ(G_numberOpenFiles, 0);
}

TEST_F(FileTest, EachWritingModeCreatesAPlainWritableFile) {
    for (T_fileMode mode : {FILE_MODE_WRITE, FILE_MODE_APPEND, FILE_MODE_READ_WRITE}) {
        // The mode number in the name gives each pass a file that does not exist yet, so the open
        // itself has to create it.
        const std::string name = "new" + std::to_string(mode) + ".dat";
        const T_file file = FileOpen(name.c_str(), mode);
        ASSERT_NE(file, FILE_BAD) << mode;
        EXPECT_EQ(FileWrite(file, "abc", 3), 3);
        FileClose(file);
        EXPECT_EQ(readFile(name), "abc");
        struct stat status {};
        ASSERT_EQ(::stat(name.c_str(), &status), 0);
        // The owner's write bit must be set, or a later run by the same user could be refused when
        // it opens the file for writing.
        EXPECT_NE(status.st_mode & S_IWUSR, 0u) << mode;
    }
    EXPECT_EQ(G_numberOpenFiles, 0);
}

TEST_F(FileTest, ModesKeepAnExistingFileAndWriteWhereTheyShould) {
    struct ModeCase {
        T_fileMode mode;
        std::string expected;
    };
    // Write and read-write start at offset 0 and replace the first ten bytes, so 10 digits and 90
    // old bytes remain 100; append starts at the end and gives 110.
    const ModeCase cases[] = {
        {FILE_MODE_WRITE, "0123456789" + kHundredBytes.substr(10)},
        {FILE_MODE_READ_WRITE, "0123456789" + kHundredBytes.substr(10)},
        {FILE_MODE_APPEND, kHundredBytes + "0123456789"},
    };
    // The file is laid down again in each pass, otherwise the digits of the previous mode would
    // still be in it.
    for (const ModeCase& modeCase : cases) {
        // Given a 100-byte file, When 10 bytes are written through the mode
        writeFile("existing.dat", kHundredBytes);
        const T_file file = FileOpen("existing.dat", modeCase.mode);
        ASSERT_NE(file, FILE_BAD);
        EXPECT_EQ(FileWrite(file, "0123456789", 10), 10);
        FileClose(file);
        // Then nothing was cut off
        EXPECT_EQ(readFile("existing.dat"), modeCase.expected) << modeCase.mode;
    }
}

TEST_F(FileTest, ReadsTakeTheLowSixteenBitsOfTheSizeFromTheSeekPosition) {
    writeFile("data.dat", "0123456789");
    const T_file file = FileOpen("data.dat", FILE_MODE_READ);
    char buffer[16] = {};
    FileSeek(file, 4);
    // 0x10003 keeps only its low sixteen bits, 3, so the read from offset 4 gives "456"; the
    // zeroed buffer supplies the NUL that the string comparison needs.
    EXPECT_EQ(FileRead(file, buffer, 0x10003), 3);
    EXPECT_STREQ(buffer, "456");
    // The low sixteen bits of 0x10000 are 0, so nothing is read although three bytes remain.
    EXPECT_EQ(FileRead(file, buffer, 0x10000), 0);
    // Writing through a read-only handle is reported as -1 and does not stop the program.
    EXPECT_EQ(FileWrite(file, "x", 1), -1);
    FileClose(file);
}

TEST_F(FileTest, TwentyFilesMayBeOpenAndTheTwentyFirstStops) {
    // Given twenty open files, and a look at a file's existence in between
    writeFile("data.dat", "x");
    std::vector<T_file> files;
    for (int opened = 0; opened < MAX_FILES; opened++) {
        files.push_back(FileOpen("data.dat", FILE_MODE_READ));
        ASSERT_NE(files.back(), FILE_BAD);
        // Asked while six files are open; the count must still come to exactly MAX_FILES after the
        // loop, so the look-up may not keep a slot.
        if (opened == 5) {
            EXPECT_EQ(FileExist("data.dat"), TRUE);
        }
    }
    EXPECT_EQ(G_numberOpenFiles, MAX_FILES);

    // When one more is opened, Then the program stops
    EXPECT_EXIT(
        FileOpen("data.dat", FILE_MODE_READ), ExitedWithCode(3),
        testsupport::FailureOutputPattern({"Failure: G_numberOpenFiles < MAX_FILES (FILE: FILE  LINE: #)",
                                           "Call stack:", "  FileOpen (FILE: FILE  LINE: #)"}));
    // The failing open ran in the death test's child process, so this process still holds its
    // twenty files and has to close them.
    for (T_file file : files) FileClose(file);
}

TEST_F(FileTest, MisusesStopWithTheirCheckText) {
    struct MisuseCase {
        const char* name;
        void (*misuse)();
        const char* failureText;
    };
    // The cases that need a handle open in write mode because it creates a missing file; read mode
    // could hand FILE_BAD to the call under test.
    const MisuseCase cases[] = {
        {"open with mode 4", [] { FileOpen("data.dat", FILE_MODE_UNKNOWN); }, "mode < FILE_MODE_UNKNOWN"},
        {"open without a name", [] { FileOpen(nullptr, FILE_MODE_READ); }, "p_filename != NULL"},
        {"write of 0 bytes", [] { FileWrite(FileOpen("data.dat", FILE_MODE_WRITE), "x", 0); }, "size > 0"},
        {"close of a bad file", [] { FileClose(FILE_BAD); }, "file != FILE_BAD"},
        {"read into null", [] { FileRead(FileOpen("data.dat", FILE_MODE_WRITE), nullptr, 1); },
         "p_buffer != NULL"},
        {"load without a size", [] { FileLoad("data.dat", nullptr); }, "p_size != NULL"},
    };
    for (const MisuseCase& misuseCase : cases) {
        SCOPED_TRACE(misuseCase.name);
        // The check text goes into a regular expression unescaped, so a new case whose text has
        // parentheses or other special characters must escape them.
        EXPECT_EXIT(misuseCase.misuse(), ExitedWithCode(3),
                    std::string("Failure: ") + misuseCase.failureText + " \\(FILE: FILE  LINE: [0-9]+\\)");
    }
}

TEST_F(FileTest, LoadingGivesTheWholeFileInABlockOrNullWhenEmptyOrMissing) {
    writeFile("empty.dat", "");
    for (const char* name : {"empty.dat", "missing.dat"}) {
        // Starts at a value that is neither result, which proves that the size is set to 0 even
        // when no block is returned.
        T_word32 size = 77;
        EXPECT_EQ(FileLoad(name, &size), nullptr) << name;
        EXPECT_EQ(size, 0u) << name;
    }
    EXPECT_EQ(MemGetSizeAllocated(), 0u);

    std::string content(300, '\0');
    // The index wraps after 255, so the 300 bytes hold every byte value, NUL and line ends
    // included, and any text conversion or stop at a NUL would be noticed.
    for (std::size_t index = 0; index < content.size(); index++) content[index] = static_cast<char>(index);
    writeFile("three.dat", content);
    T_word32 size = 0;
    void* p_data = FileLoad("three.dat", &size);
    ASSERT_NE(p_data, nullptr);
    EXPECT_EQ(size, 300u);
    EXPECT_EQ(std::memcmp(p_data, content.data(), 300), 0);
    // The memory count includes the block's header, and nothing else may remain allocated after
    // the load.
    EXPECT_EQ(MemGetSizeAllocated(), 300u + sizeof(T_memBlockHeader));
    EXPECT_EQ(G_numberOpenFiles, 0);
    // The loaded block belongs to the caller, who frees it with MemFree.
    MemFree(p_data);
}

TEST_F(FileTest, SizeAndExistenceOnlySeeNormalFiles) {
    writeFile("data.dat", "12345");
    std::filesystem::create_directory("folder");
    EXPECT_EQ(FileGetSize("data.dat"), 5u);
    // The name is matched without regard to case: the file was written in lower case.
    EXPECT_EQ(FileGetSize("DATA.DAT"), 5u);
    // A directory gives 0, just as a missing file does, so a size of 0 alone does not tell whether
    // a file exists.
    EXPECT_EQ(FileGetSize("folder"), 0u);
    EXPECT_EQ(FileGetSize("missing.dat"), 0u);
    EXPECT_EQ(FileExist("data.dat"), TRUE);
    EXPECT_EQ(FileExist("missing.dat"), FALSE);
    EXPECT_EQ(G_numberOpenFiles, 0);
}

}  // namespace
