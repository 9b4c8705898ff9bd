// readme.txt as display lines and pages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/farpointer.hpp"
#include "common/memory.hpp"
#include "setup/readme.hpp"
#include "tests/support/scratch.hpp"

namespace {

using testsupport::writeFile;

class ReadMe : public testing::Test {
protected:
    std::vector<std::string> lines() const {
        std::vector<std::string> result;
        for (T_doubleLinkListElement element = DoubleLinkListGetFirst(G_readMeList);
             element != DOUBLE_LINK_LIST_ELEMENT_BAD; element = DoubleLinkListElementGetNext(element))
            result.push_back(FarValuePointer<char>(DoubleLinkListElementGetData(element)));
        return result;
    }

    testsupport::ScratchDirectory scratch_;
};

TEST_F(ReadMe, LinesAreCutAndLongLinesComeInPieces) {
    const std::string line80(80, 'a');
    const std::string line200 = std::string(89, 'b') + std::string(89, 'c') + std::string(22, 'd');
    writeFile("readme.txt",
              "first\r\n" + line80 + "\r\n\r\n" + line200 + "\r\n" + std::string(88, 'e') + "\r\nlast");
    ASSERT_EQ(LoadReadMe(), TRUE);
    const std::vector<std::string> expected = {
        "first",
        std::string(74, 'a'),
        "",
        std::string(74, 'b'),
        std::string(74, 'c'),
        std::string(22, 'd'),
        std::string(74, 'e'),
        "last",  // a last line without a line end is shown like the others
    };
    EXPECT_EQ(lines(), expected);
    EXPECT_EQ(G_readMeLineCount, expected.size());
    EXPECT_EQ(G_readMePageCount, 1);
    ClearReadMe();
    EXPECT_EQ(G_readMeList, DOUBLE_LINK_LIST_BAD);
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
}

TEST_F(ReadMe, PagesHoldSeventeenLinesAndAnEmptyFileHasOne) {
    const struct {
        int lines;
        T_word16 pages;
    } cases[] = {{0, 1}, {1, 1}, {17, 1}, {18, 2}, {34, 2}, {35, 3}};
    for (const auto& pageCase : cases) {
        std::string content;
        for (int i = 0; i < pageCase.lines; i++) content += "line " + std::to_string(i) + "\r\n";
        writeFile("readme.txt", content);
        ASSERT_EQ(LoadReadMe(), TRUE);
        EXPECT_EQ(G_readMeLineCount, pageCase.lines);
        EXPECT_EQ(G_readMePageCount, pageCase.pages) << pageCase.lines;
        ClearReadMe();
    }
}

TEST_F(ReadMe, AMissingFileIsReportedAndRepeatedLoadsLeaveNothingBehind) {
    EXPECT_EQ(LoadReadMe(), FALSE);
    EXPECT_EQ(G_readMeList, DOUBLE_LINK_LIST_BAD);
    writeFile("README.TXT", "notes\r\n");  // found in any letter case, as DOS finds it
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(LoadReadMe(), TRUE);
        ClearReadMe();
    }
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
}

TEST_F(ReadMe, AFileLongerThanTheMemoryHoldsGivesTheLinesThatFitAndSaysSo) {
    // Given 4,000 lines, more than the memory holds at 90 bytes a line
    std::string content;
    for (int i = 1; i <= 4000; i++) content += "line " + std::to_string(i) + "\r\n";
    writeFile("readme.txt", content);

    // When it is loaded, Then the lines that fit come in order, the last one says that the
    // rest was not loaded, and the memory that the pages need stays free
    ASSERT_EQ(LoadReadMe(), TRUE);
    const std::vector<std::string> loaded = lines();
    ASSERT_GT(loaded.size(), 17u);
    ASSERT_LT(loaded.size(), 4000u);
    EXPECT_EQ(loaded.back(), README_NOT_ALL_LOADED);
    EXPECT_EQ(loaded[loaded.size() - 2], "line " + std::to_string(loaded.size() - 1));
    EXPECT_EQ(G_readMeLineCount, loaded.size());
    EXPECT_EQ(G_readMePageCount, (loaded.size() + 16) / 17);
    EXPECT_GE(MemGetFreeMemory(), README_MEMORY_RESERVE - 512);  // the last line and the note
    ClearReadMe();
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
}

}  // namespace
