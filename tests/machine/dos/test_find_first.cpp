// Directory search: which entries findfirst/findnext report, DOS wildcards, and the fields
// of the found entry.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <ctime>
#include <filesystem>
#include <set>
#include <string>

#include "machine/dos.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::writeFile;

class DosFindFirst : public testing::Test {
protected:
    void SetUp() override {
        writeFile("config.ini", std::string(42, 'c'));
        writeFile("readme.txt", "r");
        writeFile("QUESTRUN", "q");
        writeFile(".hidden", "h");
        writeFile("averyverylongname.txt", "long");
        std::filesystem::create_directory("Saves");
        writeFile("Saves/slot1.sav", "s");
    }

    // Every name that a search reports, in order.
    static std::set<std::string> found(const char* pattern, int attributes) {
        std::set<std::string> names;
        dos::ffblk block{};
        for (int result = dos::findfirst(pattern, &block, attributes); result == 0;
             result = dos::findnext(&block)) {
            names.insert(block.ff_name);
        }
        return names;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(DosFindFirst, AttributeZeroFindsNormalFilesOnly) {
    // No directory, no dot-file, no name longer than twelve characters
    EXPECT_EQ(found("*.*", 0), (std::set<std::string>{"QUESTRUN", "config.ini", "readme.txt"}));
}

TEST_F(DosFindFirst, DirectoryAndHiddenAttributesAddThoseEntries) {
    EXPECT_EQ(found("*.*", dos::FA_DIREC),
              (std::set<std::string>{"QUESTRUN", "Saves", "config.ini", "readme.txt"}));
    EXPECT_EQ(found("*.*", dos::FA_HIDDEN),
              (std::set<std::string>{".hidden", "QUESTRUN", "config.ini", "readme.txt"}));
}

TEST_F(DosFindFirst, WildcardsMatchEightThreeNamesIgnoringCase) {
    struct Case {
        const char* pattern;
        std::set<std::string> names;
    };
    const Case cases[] = {
        {"*.INI", {"config.ini"}},
        {"CONFIG.INI", {"config.ini"}},
        {"c?nfig.?n?", {"config.ini"}},
        {"*", {"QUESTRUN"}},  // no extension in the pattern: names without one
        {"QUEST???", {"QUESTRUN"}},
        {"QUESTRUN??", {"QUESTRUN"}},   // '?' also matches the padding after a name
        {"R*XYZ.TXT", {"readme.txt"}},  // what follows '*' in a part does not count
        {"*.T*", {"readme.txt"}},
        {"SAVES\\*.SAV", {"slot1.sav"}},
        {"C:saves/SLOT?.*", {"slot1.sav"}},
        {"config.in", {}},
    };
    for (const Case& example : cases) EXPECT_EQ(found(example.pattern, 0), example.names) << example.pattern;
}

TEST_F(DosFindFirst, ReportsSizeAttributesAndPackedTimestamp) {
    // Given a read-only file last modified on 1997-06-15 at 13:45:58 local time
    std::tm when{};
    when.tm_year = 97;
    when.tm_mon = 5;
    when.tm_mday = 15;
    when.tm_hour = 13;
    when.tm_min = 45;
    when.tm_sec = 58;
    when.tm_isdst = -1;
    const utimbuf times{std::mktime(&when), std::mktime(&when)};
    ASSERT_EQ(::utime("config.ini", &times), 0);
    ::chmod("config.ini", 0444);

    // When it is found
    dos::ffblk block{};
    ASSERT_EQ(dos::findfirst("CONFIG.INI", &block, 0), 0);

    // Then its entry carries the size, the read-only bit and the DOS date and time
    EXPECT_STREQ(block.ff_name, "config.ini");
    EXPECT_EQ(block.ff_fsize, 42);
    EXPECT_EQ(block.ff_attrib, dos::FA_RDONLY);
    EXPECT_EQ(block.ff_fdate, ((1997 - 1980) << 9) | (6 << 5) | 15);
    EXPECT_EQ(block.ff_ftime, (13 << 11) | (45 << 5) | (58 / 2));
}

TEST_F(DosFindFirst, FailuresAndTheEndOfASearch) {
    dos::ffblk block{};
    EXPECT_EQ(dos::findfirst("*.EXE", &block, 0), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorFileNotFound);
    EXPECT_EQ(dos::findfirst("NODIR\\*.*", &block, 0), -1);
    EXPECT_EQ(dos::lastError(), dos::kErrorPathNotFound);

    ASSERT_EQ(dos::findfirst("*.INI", &block, 0), 0);
    EXPECT_EQ(dos::findnext(&block), -1);
    EXPECT_EQ(dos::findnext(&block), -1) << "the end stays the end";

    dos::ffblk neverStarted{};
    EXPECT_EQ(dos::findnext(&neverStarted), -1);
}

TEST_F(DosFindFirst, TwoSearchesRunSideBySide) {
    dos::ffblk outer{};
    dos::ffblk inner{};
    ASSERT_EQ(dos::findfirst("*.*", &outer, 0), 0);
    ASSERT_EQ(dos::findfirst("SAVES\\*.*", &inner, 0), 0);
    EXPECT_STREQ(inner.ff_name, "slot1.sav");
    EXPECT_EQ(dos::findnext(&outer), 0);
    EXPECT_EQ(dos::findnext(&inner), -1);
}

}  // namespace
