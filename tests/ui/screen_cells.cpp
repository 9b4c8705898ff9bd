/*
 * Reads and writes the text page through the emulated machine's memory, with one offset
 * calculation behind both directions, and builds the pattern that a logged failure is matched
 * against.
 */
#include "tests/ui/screen_cells.hpp"

#include <regex>

#include "machine/pc.hpp"
#include "tests/support/scratch.hpp"
#include "ui/graphics.hpp"

namespace testsupport {

namespace {
T_word16 OffsetOf(T_word16 x, T_word16 y) {
    return static_cast<T_word16>(y * SCREEN_BYTES_PER_ROW + x * SCREEN_BYTES_PER_CELL);
}
}  // namespace

Cell CellAt(T_word16 x, T_word16 y) {
    // The character is at the cell's offset, its attribute in the byte after it.
    const T_word16 offset = OffsetOf(x, y);
    return Cell{pc::peekb(SCREEN_SEGMENT, offset),
                pc::peekb(SCREEN_SEGMENT, static_cast<T_word16>(offset + 1))};
}

std::string RowText(T_word16 y, T_word16 x1, T_word16 x2) {
    std::string text;
    // Column x2 is included; x1 beyond x2 gives an empty text.
    for (T_word16 x = x1; x <= x2; x++) text.push_back(static_cast<char>(CellAt(x, y).character));
    return text;
}

void FillScreen(Cell cell) {
    for (T_word16 y = 0; y < SCREEN_HEIGHT; y++) {
        for (T_word16 x = 0; x < SCREEN_WIDTH; x++) {
            pc::pokeb(SCREEN_SEGMENT, OffsetOf(x, y), cell.character);
            pc::pokeb(SCREEN_SEGMENT, static_cast<T_word16>(OffsetOf(x, y) + 1), cell.attribute);
        }
    }
}

std::string FailurePattern(const std::string& condition, const std::string& module) {
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    // Puts a backslash before each special character, so f(x) becomes f\(x\) and matches
    // literally. Any line number is accepted.
    return "Failure: " + std::regex_replace(condition, special, R"(\$&)") + " \\(FILE: " + module +
           "  LINE: [0-9]+\\)";
}

std::string LoggedFailure() { return testsupport::readFile("error.log"); }

}  // namespace testsupport
