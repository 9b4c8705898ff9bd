// A program built on ui/ in a real terminal (tmux): the form as drawn, a name typed into its
// field, a choice that changes a line of the running form, and the end of the program.
#include <gtest/gtest.h>

#include "tests/support/scratch.hpp"
#include "tests/support/screen_checks.hpp"
#include "tests/support/tmux_screen.hpp"

namespace {

TEST(UiFormInTmux, TypesANameSaysHelloAndQuits) {
    testsupport::ScratchDirectory scratch;
    testsupport::TmuxScreen screen(scratch.path(), testsupport::programPath("ui_form_program").string());

    // Given the form: its title in the top border, the name field selected with its help text
    ASSERT_TRUE(testsupport::awaitChecks(screen, [](const testsupport::ScreenCapture& shown) {
        EXPECT_NE(shown.rowOf("Type a name, then say hello."), -1);
        const int titleRow = shown.rowOf("UI test");
        ASSERT_GE(titleRow, 0);
        EXPECT_TRUE(shown.hasAttribute(shown.columnOf(titleRow, "UI test"), titleRow, 7, 0x1E));
        const int helpColumn = shown.columnOf(24, "Your name");
        EXPECT_EQ(helpColumn, (80 - 9) / 2);
        EXPECT_TRUE(shown.hasAttribute(helpColumn, 24, 9, 0x70));
    })) << screen.report();

    // When a name is typed and "Say hello" chosen
    screen.sendKeys({"A", "d", "a", "Down", "Enter"});

    // Then the form shows the greeting, and "Say hello" stays selected in blue on green
    ASSERT_TRUE(testsupport::awaitChecks(screen, [](const testsupport::ScreenCapture& greeted) {
        const int greetingRow = greeted.rowOf("Hello, Ada!");
        ASSERT_GE(greetingRow, 0);
        const int nameRow = greetingRow + 1;  // the field lies below the greeting
        EXPECT_TRUE(greeted.hasAttribute(greeted.columnOf(nameRow, "Ada"), nameRow, 3, 0x0F));
        const int choiceRow = greeted.rowOf("Say hello");
        EXPECT_TRUE(greeted.hasAttribute(greeted.columnOf(choiceRow, "Say hello"), choiceRow, 9, 0x21));
    })) << screen.report();

    // And "Quit" ends the program
    screen.sendKeys({"Down", "Enter"});
    ASSERT_TRUE(screen.awaitEnd());
    EXPECT_EQ(screen.exitStatus(), 0);
}

}  // namespace
