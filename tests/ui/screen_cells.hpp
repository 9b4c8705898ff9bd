// Test support for the text-mode interface: the cells of the text page as the tests read
// them, straight from video memory, and the expected failure text of a check.
#pragma once

#include <cstdint>
#include <string>

#include "common/types.hpp"

namespace testsupport {

struct Cell {
    T_byte8 character;
    T_byte8 attribute;
    friend bool operator==(const Cell&, const Cell&) = default;
};

Cell CellAt(T_word16 x, T_word16 y);
// The characters of row y from column x1 to x2, as they stand (code page 437 bytes).
std::string RowText(T_word16 y, T_word16 x1 = 0, T_word16 x2 = 79);
// Fills the whole page with one cell, so that a test sees what a drawing left alone.
void FillScreen(Cell cell);

// The failure line of a check in a module, as a pattern for a death test's standard error
// or for the failure log.
std::string FailurePattern(const std::string& condition, const std::string& module);

// error.log of the current directory. In screen mode standard error goes to the screen, so a
// death test of a screen reads the record there (in a testsupport::SharedScratch directory).
std::string LoggedFailure();

}  // namespace testsupport
