// Support for setup's screen tests: a keyboard that follows a script. It answers the BIOS
// keyboard services (INT 16h), which the form engine and the error box read keys through:
// whenever the program wants a key and none is left, the next step first checks the screen
// as it is, then hands over its keys.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/types.hpp"
#include "machine/pc.hpp"

namespace testsupport {

// BIOS key words: scan code in the high byte, character in the low byte.
inline constexpr T_word16 KEY_ESC = 0x011B;
inline constexpr T_word16 KEY_ENTER = 0x1C0D;
inline constexpr T_word16 KEY_UP = 0x4800;
inline constexpr T_word16 KEY_DOWN = 0x5000;
inline constexpr T_word16 KEY_SPACE = 0x3920;

class ScriptedKeyboard {
public:
    ScriptedKeyboard();
    ~ScriptedKeyboard();
    ScriptedKeyboard(const ScriptedKeyboard&) = delete;
    ScriptedKeyboard& operator=(const ScriptedKeyboard&) = delete;

    // When the program next waits with no key left: run `check` (may be empty), then give
    // the program `keys`.
    void step(std::function<void()> check, std::vector<T_word16> keys);
    void keys(std::vector<T_word16> keys) { step({}, std::move(keys)); }
    // A step for a program that reads the keyboard controller itself: after `check`, the
    // keyboard sends these scan code bytes. While the program has its own keyboard interrupt
    // handler installed, the BIOS services report no key and later steps wait.
    void typeScanCodes(std::function<void()> check, std::vector<std::uint8_t> scanCodes);

    // Steps not reached yet. A program that waits past the last step gets Esc, so that
    // every form unwinds, and the test fails.
    size_t stepsLeft() const { return steps_.size() - next_; }

private:
    struct Step {
        std::function<void()> check;
        std::vector<T_word16> keys;
        std::vector<std::uint8_t> scanCodes;
    };
    static void IService(pc::Registers& registers);
    // FALSE when the step just run typed scan codes instead of giving keys.
    bool IKeyWaiting();

    pc::FarPtr oldVector_;
    pc::FarPtr biosKeyboardInterrupt_;
    ScriptedKeyboard* previous_;
    std::vector<Step> steps_;
    size_t next_ = 0;
    std::vector<T_word16> pending_;
    bool ranOut_ = false;
};

// Cell checks on the text screen.
std::string RowText(int row);
// The characters and attribute of a text at (column, row); "" when the attribute differs in
// any of its cells.
std::string TextWithAttribute(int column, int row, int length, T_byte8 attribute);
// TRUE when every cell of the rectangle has the character and attribute.
bool AreaIs(int column1, int row1, int column2, int row2, T_byte8 character, T_byte8 attribute);
// The row of the screen that holds the text, -1 when none does.
int RowOf(const std::string& text);

}  // namespace testsupport
