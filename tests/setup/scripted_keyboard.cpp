// The scripted keyboard and the cell checks of setup's screen tests.
#include "tests/setup/scripted_keyboard.hpp"

#include <gtest/gtest.h>

#include "machine/testing.hpp"

namespace testsupport {

namespace {

// Plays a script of key presses to a program under test by taking over the BIOS keyboard
// interrupt. A request for a key reaches IService, which asks IKeyWaiting whether the pending
// queue has one; when the queue is empty, the next step is taken, its check runs against the
// screen as it stands, and its keys refill the queue. The handler is static, so it finds its
// object through g_keyboard.
constexpr T_byte8 KEYBOARD_SERVICES = 0x16;
constexpr T_byte8 KEYBOARD_INTERRUPT = 0x09;
constexpr T_byte8 SERVICE_READ = 0x00;
constexpr T_byte8 SERVICE_STATUS = 0x01;

ScriptedKeyboard* g_keyboard = nullptr;

}  // namespace

// Keyboards nest: the newest one answers, and previous_ and oldVector_ let its destructor give the
// service back to the one before. They must therefore end in the reverse order of their creation.
ScriptedKeyboard::ScriptedKeyboard()
    : oldVector_(pc::getvect(KEYBOARD_SERVICES)),
      biosKeyboardInterrupt_(pc::getvect(KEYBOARD_INTERRUPT)),
      previous_(g_keyboard) {
    g_keyboard = this;
    pc::setvect(KEYBOARD_SERVICES, &ScriptedKeyboard::IService);
}

ScriptedKeyboard::~ScriptedKeyboard() {
    pc::setvect(KEYBOARD_SERVICES, oldVector_);
    g_keyboard = previous_;
}

void ScriptedKeyboard::step(std::function<void()> check, std::vector<T_word16> keys) {
    steps_.push_back(Step{std::move(check), std::move(keys), {}});
}

void ScriptedKeyboard::typeScanCodes(std::function<void()> check, std::vector<std::uint8_t> scanCodes) {
    steps_.push_back(Step{std::move(check), {}, std::move(scanCodes)});
}

bool ScriptedKeyboard::IKeyWaiting() {
    // A program reading the keyboard itself gets only typed scan codes.
    const bool ownKeyboard = pc::getvect(KEYBOARD_INTERRUPT) != biosKeyboardInterrupt_;
    // Without this a program with its own interrupt handler would use up a step of plain keys that
    // is meant for a later screen.
    if (ownKeyboard && pending_.empty() && (next_ == steps_.size() || steps_[next_].scanCodes.empty()))
        return false;
    // A loop, because a step with neither keys nor scan codes only runs its check and leaves the
    // queue empty.
    while (pending_.empty()) {
        if (next_ == steps_.size()) {
            if (!ranOut_) ADD_FAILURE() << "the program waits for a key after the last step of the script";
            ranOut_ = true;
            pending_.push_back(KEY_ESC);
            break;
        }
        // The step counts as reached before its check runs. The reference points into steps_, so a
        // check must not add steps.
        Step& step = steps_[next_++];
        if (step.check) step.check();
        if (!step.scanCodes.empty()) {
            // The keyboard interrupt must come in while this service runs, as it would
            // while a program polls.
            pc::enable();
            pc::testing::typeScanCodes(step.scanCodes);
            pc::disable();
            return false;
        }
        pending_ = step.keys;
    }
    return true;
}

void ScriptedKeyboard::IService(pc::Registers& registers) {
    ScriptedKeyboard& keyboard = *g_keyboard;
    const T_byte8 service = registers.ah();
    if (service != SERVICE_READ && service != SERVICE_STATUS) {
        pc::chain(keyboard.oldVector_, registers);
        return;
    }
    if (!keyboard.IKeyWaiting()) {
        if (service == SERVICE_STATUS) {
            registers.flags |= pc::Registers::kZeroFlag;
            return;
        }
        while (!keyboard.IKeyWaiting()) {
        }
    }
    registers.ax = keyboard.pending_.front();
    if (service == SERVICE_READ) {
        keyboard.pending_.erase(keyboard.pending_.begin());
    } else {
        // Status only looks: the cleared zero flag says that a key is there, and the key stays
        // queued for the next read.
        registers.flags &= static_cast<std::uint16_t>(~pc::Registers::kZeroFlag);
    }
}

std::string RowText(int row) { return pc::testing::rowText(row); }

std::string TextWithAttribute(int column, int row, int length, T_byte8 attribute) {
    for (int i = 0; i < length; i++)
        if (pc::testing::cellAt(column + i, row).attribute != attribute) return "";
    return pc::testing::textAt(column, row, length);
}

bool AreaIs(int column1, int row1, int column2, int row2, T_byte8 character, T_byte8 attribute) {
    for (int row = row1; row <= row2; row++)
        for (int column = column1; column <= column2; column++)
            if (pc::testing::cellAt(column, row) != pc::testing::Cell{character, attribute}) return false;
    return true;
}

int RowOf(const std::string& text) {
    for (int row = 0; row < pc::testing::kRows; row++)
        if (pc::testing::rowText(row).find(text) != std::string::npos) return row;
    return -1;
}

}  // namespace testsupport
