// MAIN: readme.txt, the update notes, held as a list of display lines while the pages are
// open.
#pragma once

#include "common/dbllink.hpp"
#include "common/types.hpp"

inline constexpr char README_FILE_NAME[] = "readme.txt";
inline constexpr T_word16 README_LINES_PER_PAGE = 17;
// A line is shown with at most this many characters.
inline constexpr T_word16 README_LINE_WIDTH = 74;
// A longer line of the file is read in pieces of this many characters, each a line of its own.
inline constexpr T_word16 README_PIECE_LENGTH = 89;
// Each line lives in a memory block of this size.
inline constexpr T_word16 README_LINE_BLOCK_SIZE = 90;
// Lines are loaded while this much memory stays free for the pages' form; a file longer than
// that shows the lines that fit and README_NOT_ALL_LOADED as its last line.
inline constexpr T_word32 README_MEMORY_RESERVE = 16384;
inline constexpr char README_NOT_ALL_LOADED[] = "-- The rest of README.TXT does not fit in memory. --";
static_assert(sizeof README_NOT_ALL_LOADED - 1 <= README_LINE_WIDTH);

// The lines in file order, each a NUL-ended text in its own block; null while the pages are
// closed.
extern T_doubleLinkList G_readMeList;
extern T_word16 G_readMeLineCount;
extern T_word16 G_readMePageCount;
extern T_sword16 G_readMePage;

// Reads readme.txt into G_readMeList; FALSE when the file cannot be opened. An empty file
// still has one (empty) page. The program never runs out of memory here: what does not fit
// is left out and said so.
T_truth LoadReadMe();
// Frees every line and the list.
void ClearReadMe();
