// MAIN: loading readme.txt into display lines and releasing them.
#include "setup/readme.hpp"

#include <cstring>

#include "common/debugbor.hpp"
#include "common/farpointer.hpp"
#include "common/memory.hpp"
#include "machine/dos.hpp"
#include "setup/state.hpp"

// Turns a text file into a linked list of separately allocated lines and works out how many pages
// they fill. LoadReadMe makes the list and hands each piece it reads to IAddReadMeLine, which
// appends a trimmed copy and counts it. ClearReadMe must follow each successful load before the
// next one, since loading overwrites the list handle.
T_doubleLinkList G_readMeList = DOUBLE_LINK_LIST_BAD;
T_word16 G_readMeLineCount = 0;
T_word16 G_readMePageCount = 0;
T_sword16 G_readMePage = 0;

namespace {

constexpr const char* TRACE_MODULE = MAIN_MODULE;

// Every line, the last one too when the file does not end with a line end, becomes one
// display line: its line end removed and the text cut to the display width.
void IAddReadMeLine(char* p_text) {
    const size_t length = std::strlen(p_text);
    if (length > 0 && p_text[length - 1] == '\n') p_text[length - 1] = '\0';
    // Index 74 is written whatever the text's length, so the caller's buffer needs at least 75
    // characters; LoadReadMe passes 90.
    p_text[README_LINE_WIDTH] = '\0';
    char* p_line = static_cast<char*>(MemAlloc(README_LINE_BLOCK_SIZE));
    TRACE_ASSERT(p_line != NULL);
    std::strcpy(p_line, p_text);
    DoubleLinkListAddElementAtEnd(G_readMeList, FarValue(p_line));
    G_readMeLineCount++;
}

}  // namespace

T_truth LoadReadMe() {
    TraceEnter("LoadReadMe", TRACE_MODULE, __LINE__);
    G_readMeLineCount = 0;
    T_truth isLoaded = FALSE;
    dos::FILE* p_file = dos::fopen(README_FILE_NAME, "r");
    if (p_file != NULL) {
        G_readMeList = DoubleLinkListCreate();
        char piece[README_PIECE_LENGTH + 1];
        T_truth hasRoom = TRUE;
        while (hasRoom && dos::fgets(piece, sizeof piece, p_file) != NULL) {
            // The check comes after the read, so the notice replaces the piece just read and the
            // loop then ends.
            hasRoom = MemGetFreeMemory() >= README_MEMORY_RESERVE ? TRUE : FALSE;
            if (!hasRoom) std::strcpy(piece, README_NOT_ALL_LOADED);
            IAddReadMeLine(piece);
        }
        dos::fclose(p_file);
        isLoaded = TRUE;
    }
    // Rounds up: 17 lines give 33 / 17 = 1 page, 18 lines give 34 / 17 = 2.
    G_readMePageCount =
        static_cast<T_word16>((G_readMeLineCount + README_LINES_PER_PAGE - 1) / README_LINES_PER_PAGE);
    if (G_readMePageCount == 0) G_readMePageCount = 1;
    TraceLeave();
    return isLoaded;
}

void ClearReadMe() {
    TraceEnter("ClearReadMe", TRACE_MODULE, __LINE__);
    T_doubleLinkListElement element = DoubleLinkListGetFirst(G_readMeList);
    while (element != DOUBLE_LINK_LIST_ELEMENT_BAD) {
        // The text goes first; its element stays until the list is destroyed, so the next link can
        // still be followed.
        MemFree(FarValuePointer<char>(DoubleLinkListElementGetData(element)));
        element = DoubleLinkListElementGetNext(element);
    }
    DoubleLinkListDestroy(G_readMeList);
    G_readMeList = DOUBLE_LINK_LIST_BAD;
    TraceLeave();
}
