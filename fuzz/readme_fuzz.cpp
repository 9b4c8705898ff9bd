// Fuzzes the reader of readme.txt, the update notes shown a page at a time. Beyond crashes it
// compares the display lines with a model: a line of the file longer than a piece is read as
// several, each piece is one display line without its line end, cut at a NUL and to the
// display width; the page count follows from the lines. Every block is freed afterwards.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "common/farpointer.hpp"
#include "common/memory.hpp"
#include "fuzz/fuzz_support.hpp"
#include "setup/readme.hpp"

namespace {

std::vector<std::string> ExpectedLines(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t length = std::min<std::size_t>(README_PIECE_LENGTH, text.size() - start);
        const std::size_t end = text.find('\n', start);
        if (end != std::string::npos && end - start < length) length = end - start + 1;
        std::string line = text.substr(start, length);
        start += length;
        line = line.substr(0, line.find('\0'));
        if (!line.empty() && line.back() == '\n') line.pop_back();
        lines.push_back(line.substr(0, README_LINE_WIDTH));
    }
    return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const bool booted = (fuzzing::boot("readme_fuzz"), true);
    (void)booted;
    fuzzing::writeDosFile(README_FILE_NAME, data, size);
    fuzzing::require(LoadReadMe() == TRUE, "an existing readme.txt is read");

    const std::vector<std::string> expected = ExpectedLines(fuzzing::readDosText(README_FILE_NAME));
    std::vector<std::string> lines;
    for (T_doubleLinkListElement element = DoubleLinkListGetFirst(G_readMeList);
         element != DOUBLE_LINK_LIST_ELEMENT_BAD; element = DoubleLinkListElementGetNext(element)) {
        const char* p_line = FarValuePointer<char>(DoubleLinkListElementGetData(element));
        fuzzing::require(strnlen(p_line, README_LINE_BLOCK_SIZE) <= README_LINE_WIDTH,
                         "a line fits the display");
        lines.emplace_back(p_line);
    }
    fuzzing::require(lines == expected, "the display lines are the file's");
    fuzzing::require(G_readMeLineCount == lines.size(), "the line count is the list's");
    const std::size_t pages =
        std::max<std::size_t>(1, (lines.size() + README_LINES_PER_PAGE - 1) / README_LINES_PER_PAGE);
    fuzzing::require(G_readMePageCount == pages, "the page count follows from the lines");

    ClearReadMe();
    fuzzing::require(MemGetSizeAllocated() == 0, "every line is freed");
    return 0;
}
