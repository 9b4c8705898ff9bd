// DOS file handles and names: text mode, case-insensitive names, open flags and errors.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "machine/dos.hpp"
#include "machine/dos/dos_names.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::readFile;
using testsupport::writeFile;

constexpr unsigned kBinaryRead = dos::kOpenReadOnly | dos::kOpenBinary;
constexpr unsigned kTextRead = dos::kOpenReadOnly;
constexpr unsigned kPlainFile = dos::kPermissionRead | dos::kPermissionWrite;

class DosFiles : public testing::Test {
protected:
    // Reads a handle to its end in pieces of `piece` bytes.
    static std::string readAll(int handle, unsigned piece = 64) {
        std::string content;
        std::vector<char> buffer(piece);
        for (int got; (got = dos::read(handle, buffer.data(), piece)) > 0;)
            content.append(buffer.data(), got);
        return content;
    }

    static std::string readWhole(const char* name, unsigned access, unsigned piece = 64) {
        const int handle = dos::open(name, access);
        EXPECT_GE(handle, 0) << name;
        std::string content = readAll(handle, piece);
        dos::close(handle);
        return content;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(DosFiles, TextModeWritesCrLfAndReadsItBackAsLf) {
    // Given a file written through a text handle
    const int handle = dos::open("lines.txt", dos::kOpenWriteOnly | dos::kOpenCreate, kPlainFile);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos::write(handle, "one\ntwo\n", 8), 8);
    dos::close(handle);

    // Then the disk holds CR LF, a text read gives LF back, and a binary read the raw bytes
    EXPECT_EQ(readFile("lines.txt"), "one\r\ntwo\r\n");
    EXPECT_EQ(readWhole("lines.txt", kTextRead), "one\ntwo\n");
    EXPECT_EQ(readWhole("lines.txt", kBinaryRead), "one\r\ntwo\r\n");
}

TEST_F(DosFiles, TextReadJoinsCrLfWhateverThePieceSize) {
    struct Case {
        const char* onDisk;
        const char* inMemory;
    };
    const Case cases[] = {
        {"a\r\nb\r\n", "a\nb\n"},  // pairs
        {"a\rb\r", "a\rb\r"},      // a lone CR stays, also at the very end
        {"a\r\r\nb", "a\r\nb"},    // CR before a pair
        {"\r\n\r\n", "\n\n"},
    };
    for (const Case& example : cases) {
        writeFile("t.txt", example.onDisk);
        for (unsigned piece : {1u, 2u, 3u, 64u}) {
            EXPECT_EQ(readWhole("t.txt", kTextRead, piece), example.inMemory)
                << "piece " << piece << " of " << example.inMemory;
        }
    }
}

TEST_F(DosFiles, CtrlZEndsATextReadButNotABinaryOne) {
    // Given a file with a Ctrl-Z in the middle
    writeFile("z.txt", std::string("abc\r\n\x1A"
                                   "def",
                                   9));

    // When it is read in text mode, reading stops at the Ctrl-Z and stays there
    const int handle = dos::open("Z.TXT", kTextRead);
    char buffer[32];
    EXPECT_EQ(dos::read(handle, buffer, sizeof buffer), 4);
    EXPECT_EQ(std::string(buffer, 4), "abc\n");
    EXPECT_EQ(dos::read(handle, buffer, sizeof buffer), 0);
    EXPECT_EQ(dos::lseek(handle, 0, dos::kSeekCurrent), 5) << "the position rests on the Ctrl-Z";
    dos::close(handle);

    // Then a binary read sees every byte
    EXPECT_EQ(readWhole("z.txt", kBinaryRead).size(), 9u);
}

TEST_F(DosFiles, NamesAreFoundIgnoringCaseAndNewOnesKeepTheirCase) {
    // Given host files in lower and mixed case
    std::filesystem::create_directory("Sub");
    writeFile("readme.txt", "hello");
    writeFile("Sub/Notes.Txt", "notes");

    // Then DOS names in any case and with either separator or a drive prefix find them
    EXPECT_EQ(readWhole("README.TXT", kBinaryRead), "hello");
    EXPECT_EQ(readWhole("C:SUB\\NOTES.TXT", kBinaryRead), "notes");
    EXPECT_EQ(readWhole("sub/notes.txt", kBinaryRead), "notes");

    // And a created file gets the name as written, inside the directory that exists
    const int handle = dos::open("SUB\\NewFile.TXT", dos::kOpenWriteOnly | dos::kOpenCreate, kPlainFile);
    ASSERT_GE(handle, 0);
    dos::close(handle);
    EXPECT_TRUE(std::filesystem::exists("Sub/NewFile.TXT"));
}

TEST_F(DosFiles, ResolutionTellsAMissingFileFromAMissingDirectory) {
    std::filesystem::create_directory("game");
    EXPECT_EQ(pc::dosnames::missingError(pc::dosnames::resolve("GAME\\NOFILE")), dos::kErrorFileNotFound);
    EXPECT_EQ(pc::dosnames::missingError(pc::dosnames::resolve("NODIR\\FILE")), dos::kErrorPathNotFound);
    EXPECT_EQ(pc::dosnames::resolveExisting("Game"), std::optional<std::string>("game"));
    EXPECT_FALSE(pc::dosnames::resolveExisting("game\\x"));
}

TEST_F(DosFiles, OpenFlagsDecideLengthAndPosition) {
    struct Case {
        const char* what;
        unsigned access;
        std::string expected;
    };
    const std::string old(100, 'o');
    const Case cases[] = {
        // The file module's write mode: no truncation, overwritten from the start
        {"write without truncate", 0x8102, std::string(10, 'n') + std::string(90, 'o')},
        {"write with truncate", 0x8102 | dos::kOpenTruncate, std::string(10, 'n')},
        {"append", 0x8904, old + std::string(10, 'n')},
        {"read-write", 0x8104, std::string(10, 'n') + std::string(90, 'o')},
    };
    for (const Case& example : cases) {
        // Given an existing 100-byte file
        writeFile("data.bin", old);
        // When 10 bytes are written through a handle opened with the flags
        const int handle = dos::open("DATA.BIN", example.access, kPlainFile);
        ASSERT_GE(handle, 0) << example.what;
        EXPECT_EQ(dos::write(handle, std::string(10, 'n').data(), 10), 10) << example.what;
        dos::close(handle);
        // Then the file has the expected content and length
        EXPECT_EQ(readFile("data.bin"), example.expected) << example.what;
    }
}

TEST_F(DosFiles, FailuresReportTheDosError) {
    std::filesystem::create_directory("folder");
    writeFile("exists.txt", "x");
    struct Case {
        const char* name;
        unsigned access;
        int error;
    };
    const Case cases[] = {
        {"missing.txt", kBinaryRead, dos::kErrorFileNotFound},
        {"nodir\\file.txt", dos::kOpenWriteOnly | dos::kOpenCreate, dos::kErrorPathNotFound},
        {"exists.txt\\file.txt", kBinaryRead, dos::kErrorPathNotFound},
        {"FOLDER", kBinaryRead, dos::kErrorAccessDenied},
        {"exists.txt", dos::kOpenWriteOnly | dos::kOpenCreate | dos::kOpenExclusive, 35},
    };
    for (const Case& example : cases) {
        EXPECT_EQ(dos::open(example.name, example.access, kPlainFile), -1) << example.name;
        EXPECT_EQ(dos::lastError(), example.error) << example.name;
    }
    char byte;
    EXPECT_EQ(dos::read(3, &byte, 1), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorBadHandle);
    EXPECT_EQ(dos::close(42), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorBadHandle);
}

TEST_F(DosFiles, APermissionWithoutWriteCreatesAReadOnlyFile) {
    // Given a file created with read permission only, written through its first handle
    const int handle = dos::open("ro.dat", dos::kOpenWriteOnly | dos::kOpenCreate, dos::kPermissionRead);
    ASSERT_GE(handle, 0);
    EXPECT_EQ(dos::write(handle, "x", 1), 1);
    dos::close(handle);

    // Then it has no write permission and cannot be opened for writing or removed
    EXPECT_EQ(std::filesystem::status("ro.dat").permissions() & std::filesystem::perms::owner_write,
              std::filesystem::perms::none);
    EXPECT_EQ(dos::open("RO.DAT", dos::kOpenReadWrite), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorAccessDenied);
    EXPECT_EQ(dos::remove("ro.dat"), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorAccessDenied);
    EXPECT_EQ(readWhole("ro.dat", kBinaryRead), "x");
}

TEST_F(DosFiles, HandlesStartAtFiveAndRunOutWithErrorFour) {
    writeFile("f", "");
    std::vector<int> handles;
    for (int handle; (handle = dos::open("F", kBinaryRead)) >= 0;) handles.push_back(handle);
    EXPECT_EQ(dos::lastError(), dos::kErrorTooManyOpen);
    ASSERT_GE(handles.size(), 64u);
    EXPECT_EQ(handles.front(), 5);

    // A closed handle is the next one given out
    dos::close(handles[3]);
    EXPECT_EQ(dos::open("F", kBinaryRead), handles[3]);
    for (int handle : handles) dos::close(handle);  // for the next tests in the program
}

TEST_F(DosFiles, SeekMovesInRawBytes) {
    writeFile("s.txt", "ab\r\ncd");
    const int handle = dos::open("s.txt", kTextRead);
    EXPECT_EQ(dos::lseek(handle, 4, dos::kSeekSet), 4);
    EXPECT_EQ(readAll(handle), "cd");
    EXPECT_EQ(dos::lseek(handle, -2, dos::kSeekEnd), 4);
    EXPECT_EQ(dos::lseek(handle, 0, 7), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorInvalidArgument);
    dos::close(handle);
}

TEST_F(DosFiles, AccessModeIsEnforced) {
    writeFile("a.txt", "abc");
    const int reader = dos::open("a.txt", kBinaryRead);
    EXPECT_EQ(dos::write(reader, "x", 1), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorAccessDenied);
    const int writer = dos::open("a.txt", dos::kOpenWriteOnly | dos::kOpenBinary);
    char byte;
    EXPECT_EQ(dos::read(writer, &byte, 1), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorAccessDenied);
    dos::close(writer);
    dos::close(reader);
}

TEST_F(DosFiles, RenameAndRemoveResolveNamesLikeOpen) {
    writeFile("old.txt", "content");
    writeFile("taken.txt", "");

    EXPECT_EQ(dos::rename("OLD.TXT", "taken.TXT"), -1) << "DOS never replaces a file by renaming";
    EXPECT_EQ(dos::lastError(), dos::kErrorAccessDenied);
    EXPECT_EQ(dos::rename("OLD.TXT", "New.Txt"), 0);
    EXPECT_EQ(readFile("New.Txt"), "content");
    EXPECT_EQ(dos::rename("missing", "x"), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorFileNotFound);
    EXPECT_EQ(dos::rename("new.txt", "nodir\\x"), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorPathNotFound);

    EXPECT_EQ(dos::remove("NEW.TXT"), 0);
    EXPECT_FALSE(std::filesystem::exists("New.Txt"));
    EXPECT_EQ(dos::remove("NEW.TXT"), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorFileNotFound);
}

}  // namespace
