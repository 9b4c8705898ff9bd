// Forms: drawn without running (the record as created, the layout that centres the box, the
// colours of every item kind, the limits on items and texts), and run with keys typed on the
// machine's keyboard (selection, Enter and Esc, edit fields, nested forms, texts changed while
// running, and the stops a running form makes).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "machine/testing.hpp"
#include "tests/support/failure_log.hpp"
#include "tests/ui/form_frame.hpp"
#include "tests/ui/screen_cells.hpp"
#include "ui/form.hpp"
#include "ui/graphics.hpp"

namespace {

using testing::ElementsAre;
using testing::ExitedWithCode;
using testsupport::Cell;
using testsupport::CellAt;
using testsupport::FailurePattern;
using testsupport::FrameCalls;

void Ignore(T_form*, T_word16, T_word32) {}

class FormLayout : public testing::Test {
protected:
    testsupport::SharedScratch scratch_;
    void SetUp() override {
        testsupport::FillScreen(Cell{'.', 0x07});
        FrameCalls().clear();  // what earlier tests in the program drew
    }
};

TEST_F(FormLayout, ANewFormHoldsItsTitleAndEscapeCallbackAndIsStopped) {
    T_form* p_form = FormCreate("Title", nullptr, 77);
    EXPECT_EQ(p_form->tag, FORM_TAG);
    EXPECT_EQ(p_form->numItems, 1);
    EXPECT_EQ(p_form->items[0].type, FORM_ITEM_TITLE);
    EXPECT_STREQ(p_form->items[0].text, "Title");
    EXPECT_EQ(p_form->items[0].callback, DefaultEscCallback);
    EXPECT_EQ(p_form->items[0].extraData, 77u);
    EXPECT_EQ(p_form->isStopped, TRUE);
    EXPECT_EQ(p_form->selected, 0);
    FormDestroy(p_form);
}

TEST_F(FormLayout, ADisplayedFormIsACentredShadedBoxWithEachItemInItsColours) {
    // Given a form whose longest text has 18 characters, in six items
    T_form* p_form = FormCreate("Options", Ignore, 0);
    FormAddTextDescribe(p_form, "Pick one of these:");
    FormAddDivider(p_form, "");
    FormAddTextSelect(p_form, "Sound", "Help on sound", Ignore, 1);
    FormAddTextSelect(p_form, "Keys", nullptr, Ignore, 2);
    FormAddTextEdit(p_form, "abc", nullptr, Ignore, 3);
    FrameCalls().clear();

    // When it is displayed
    FormDisplay(p_form);

    // Then the box spans columns 28-49 and rows 8-14, its shadow one row and two columns more
    EXPECT_EQ(p_form->maxTextLength, 18);
    EXPECT_EQ(p_form->x, 28);
    EXPECT_EQ(p_form->y, 8);
    EXPECT_EQ(CellAt(28, 8), (Cell{0xDA, 0x1E}));
    EXPECT_EQ(CellAt(49, 14), (Cell{0xD9, 0x1E}));
    EXPECT_EQ(CellAt(50, 9), (Cell{' ', 0x00}));
    EXPECT_EQ(CellAt(51, 15), (Cell{' ', 0x00}));
    EXPECT_EQ(CellAt(30, 15), (Cell{' ', 0x00}));
    EXPECT_EQ(CellAt(29, 15), (Cell{testsupport::BACKDROP_CHARACTER, testsupport::BACKDROP_ATTRIBUTE}));
    EXPECT_EQ(CellAt(50, 8), (Cell{testsupport::BACKDROP_CHARACTER, testsupport::BACKDROP_ATTRIBUTE}));

    // The title is centred in the top border
    EXPECT_EQ(testsupport::RowText(8, 34, 43), "\xC4Options\xC4\xC4");
    EXPECT_EQ(CellAt(35, 8), (Cell{'O', 0x1E}));
    // A describe line in white, the divider joining both borders, select items in green
    EXPECT_EQ(CellAt(30, 9), (Cell{'P', 0x1F}));
    EXPECT_EQ(CellAt(28, 10), (Cell{0xC3, 0x1E}));
    EXPECT_EQ(CellAt(38, 10), (Cell{0xC4, 0x1E}));
    EXPECT_EQ(CellAt(49, 10), (Cell{0xB4, 0x1E}));
    EXPECT_EQ(CellAt(30, 11), (Cell{'S', 0x1A}));
    EXPECT_EQ(CellAt(30, 12), (Cell{'K', 0x1A}));
    // The edit field is white on black across the longest text's width
    EXPECT_EQ(CellAt(30, 13), (Cell{'a', 0x0F}));
    EXPECT_EQ(CellAt(33, 13), (Cell{' ', 0x0F}));
    EXPECT_EQ(CellAt(47, 13), (Cell{' ', 0x0F}));
    EXPECT_EQ(CellAt(48, 13), (Cell{' ', 0x1E}));
    EXPECT_EQ(CellAt(29, 13), (Cell{' ', 0x1E}));

    // The frame was painted first; the title, selected while not running, shows no help
    EXPECT_THAT(FrameCalls(), ElementsAre("backdrop", "help:-"));
    EXPECT_EQ(p_form->isStopped, TRUE);
    FormDestroy(p_form);
}

TEST_F(FormLayout, ChangingATextBeforeTheRunDrawsNothing) {
    T_form* p_form = FormCreate("Title", nullptr, 0);
    FormAddTextSelect(p_form, "Old", nullptr, Ignore, 0);
    FormChangeText(p_form, 1, "New text");
    EXPECT_STREQ(FormGetText(p_form, 1), "New text");
    EXPECT_EQ(CellAt(0, 0), (Cell{'.', 0x07}));
    EXPECT_TRUE(FrameCalls().empty());
    FormDestroy(p_form);
}

TEST_F(FormLayout, ATextOfEightyCharactersOrMoreIsCutSoItsTerminatorFits) {
    const std::string longText(85, 'x');
    T_form* p_form = FormCreate(longText.c_str(), nullptr, 0);
    FormAddTextEdit(p_form, longText.c_str(), nullptr, Ignore, 0);
    FormAddTextSelect(p_form, "short", nullptr, Ignore, 0);
    FormChangeText(p_form, 2, longText.c_str());
    for (T_word16 index = 0; index < 3; index++) {
        EXPECT_EQ(std::string(FormGetText(p_form, index)), std::string(FORM_ITEM_TEXT_SIZE - 1, 'x'))
            << index;
    }
    FormDestroy(p_form);
}

TEST_F(FormLayout, TheTwentyFifthItemFitsAndTheTwentySixthStops) {
    T_form* p_form = FormCreate("Title", nullptr, 0);
    for (int item = 2; item <= MAX_FORM_ITEMS; item++) FormAddTextDescribe(p_form, "line");
    EXPECT_EQ(p_form->numItems, MAX_FORM_ITEMS);
    EXPECT_EXIT(FormAddTextDescribe(p_form, "one too many"), ExitedWithCode(3), "");
    EXPECT_THAT(testsupport::LoggedFailure(),
                testing::ContainsRegex(FailurePattern("index < MAX_FORM_ITEMS", "FORM")));
    EXPECT_EXIT(FormGetText(p_form, MAX_FORM_ITEMS), ExitedWithCode(3), "");
    EXPECT_THAT(testsupport::LoggedFailure(),
                testing::ContainsRegex(FailurePattern("index < MAX_FORM_ITEMS", "FORM")));
}

TEST_F(FormLayout, ADestroyedFormIsNoLongerAccepted) {
    T_form* p_form = FormCreate("Title", nullptr, 0);
    FormDestroy(p_form);
    EXPECT_EXIT(FormStop(p_form), ExitedWithCode(3), "");
    EXPECT_THAT(testsupport::LoggedFailure(),
                testing::ContainsRegex(FailurePattern("p_form->tag == FORM_TAG", "FORM")));
    EXPECT_EXIT(FormRun(nullptr), ExitedWithCode(3), "");
    EXPECT_THAT(testsupport::LoggedFailure(),
                testing::ContainsRegex(FailurePattern("p_form != NULL", "FORM")));
}

constexpr const char* KEY_UP = "\x1b[A";
constexpr const char* KEY_DOWN = "\x1b[B";
constexpr const char* KEY_LEFT = "\x1b[D";
constexpr const char* KEY_F1 = "\x1bOP";
constexpr const char* KEY_ENTER = "\r";
constexpr const char* KEY_ESC = "\x1b";
constexpr const char* KEY_BACKSPACE = "\x7f";

struct Call {
    T_word16 index;
    T_word32 extraData;
    friend bool operator==(const Call&, const Call&) = default;
};
std::vector<Call> g_calls;

void RecordAndStop(T_form* p_form, T_word16 index, T_word32 extraData) {
    g_calls.push_back({index, extraData});
    FormStop(p_form);
}

void Type(std::initializer_list<const char*> keys) {
    for (const char* key : keys) pc::testing::typeTerminalBytes(key);
}

class FormRunning : public testing::Test {
protected:
    testsupport::SharedScratch scratch_;
    void SetUp() override {
        pc::testing::useHeadlessScreen();
        g_calls.clear();
        FrameCalls().clear();
    }
};

// Title, a describe line, two select items, another describe line, a third select item.
T_form* MakeMenu() {
    T_form* p_form = FormCreate("Menu", RecordAndStop, 99);
    FormAddTextDescribe(p_form, "Choose:");
    FormAddTextSelect(p_form, "First", "first help", RecordAndStop, 1);
    FormAddTextSelect(p_form, "Second", "second help", RecordAndStop, 2);
    FormAddTextDescribe(p_form, "or else");
    FormAddTextSelect(p_form, "Third", nullptr, RecordAndStop, 3);
    return p_form;
}

struct SelectionCase {
    std::vector<const char*> keys;
    Call chosen;
};

TEST_F(FormRunning, ArrowsMoveBetweenSelectableItemsWithoutWrappingAndEnterChooses) {
    const std::vector<SelectionCase> cases = {
        {{KEY_ENTER}, {2, 1}},
        {{KEY_DOWN, KEY_ENTER}, {3, 2}},
        {{KEY_DOWN, KEY_DOWN, KEY_ENTER}, {5, 3}},
        {{KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_DOWN, KEY_ENTER}, {5, 3}},
        {{KEY_UP, KEY_ENTER}, {2, 1}},
        {{KEY_DOWN, KEY_UP, KEY_ENTER}, {2, 1}},
        {{"x", KEY_ENTER}, {2, 1}},
        {{KEY_ESC}, {0, 99}},
    };
    for (const SelectionCase& selection : cases) {
        g_calls.clear();
        T_form* p_form = MakeMenu();
        for (const char* key : selection.keys) pc::testing::typeTerminalBytes(key);
        FormRun(p_form);
        EXPECT_THAT(g_calls, ElementsAre(selection.chosen)) << selection.keys.size() << " keys";
        FormDestroy(p_form);
    }
}

TEST_F(FormRunning, TheSelectedItemIsHighlightedWithTheCursorOnItAndItsHelpShown) {
    // Given the menu with its second select item chosen by Down
    T_form* p_form = MakeMenu();
    Type({KEY_DOWN, KEY_ESC});
    FormRun(p_form);

    // Then it is blue on green with the cursor on its first letter, the others stay green
    const T_word16 x = p_form->x + 2;
    const T_word16 y = p_form->y;
    EXPECT_EQ(CellAt(x, y + 3), (Cell{'S', 0x21}));
    EXPECT_EQ(CellAt(x, y + 2), (Cell{'F', 0x1A}));
    EXPECT_EQ(CellAt(x, y + 5), (Cell{'T', 0x1A}));
    EXPECT_EQ(pc::testing::cursor().column, x);
    EXPECT_EQ(pc::testing::cursor().row, y + 3);
    // The full draw showed the first item's help, the move the old item's and the new one's;
    // Esc redraws nothing
    EXPECT_THAT(FrameCalls(), ElementsAre("backdrop", "help:first help", "help:second help"));
    EXPECT_EQ(testsupport::RowText(24, 0, 10), "second help");
    FormDestroy(p_form);
}

TEST_F(FormRunning, AFormWithoutSelectableItemsGivesEnterAndEscToItsEscapeCallback) {
    T_form* p_form = FormCreate("Notice", RecordAndStop, 7);
    FormAddTextDescribe(p_form, "Nothing to choose");
    FormAddTextDescribe(p_form, "here.");
    Type({KEY_DOWN, KEY_UP, KEY_ENTER});
    FormRun(p_form);
    Type({KEY_ESC});
    FormRun(p_form);
    EXPECT_THAT(g_calls, ElementsAre(Call{0, 7}, Call{0, 7}));
    EXPECT_EQ(p_form->selected, 0);
    FormDestroy(p_form);
}

TEST_F(FormRunning, AnEditFieldTakesPrintableCharactersBlanksTheRestAndStopsWhenFull) {
    // Given an edit field "ab" in a form whose longest text has 6 characters
    T_form* p_form = FormCreate("Edit", nullptr, 0);
    FormAddTextDescribe(p_form, "123456");
    FormAddTextEdit(p_form, "ab", "type here", nullptr, 0);

    // When c, d, F1, Left, e and f are typed: the extended keys type blanks and fill the field
    // to its 6 characters, so e and f find it full
    Type({"c", "d", KEY_F1, KEY_LEFT, "e", "f", KEY_ESC});
    FormRun(p_form);

    EXPECT_STREQ(FormGetText(p_form, 2), "abcd  ");
    const T_word16 x = p_form->x + 2;
    const T_word16 y = p_form->y + 2;
    EXPECT_EQ(testsupport::RowText(y, x, x + 5), "abcd  ");
    EXPECT_EQ(CellAt(x, y), (Cell{'a', 0x0F}));
    EXPECT_EQ(pc::testing::cursor().column, x + 6);
    EXPECT_EQ(pc::testing::cursor().row, y);
    FormDestroy(p_form);
}

TEST_F(FormRunning, BackspaceRemovesTheLastCharacterAndAnEmptyFieldIsStillRedrawn) {
    T_form* p_form = FormCreate("Edit", nullptr, 0);
    FormAddTextEdit(p_form, "x", nullptr, nullptr, 0);
    FormAddTextDescribe(p_form, "wide line");
    Type({KEY_BACKSPACE, KEY_BACKSPACE, KEY_ESC});
    FormRun(p_form);
    EXPECT_STREQ(FormGetText(p_form, 1), "");
    // The full draw's help line, then one redraw of the field per Backspace
    EXPECT_THAT(FrameCalls(), ElementsAre("backdrop", "help:-", "help:-", "help:-"));
    EXPECT_EQ(pc::testing::cursor().column, p_form->x + 2);
    FormDestroy(p_form);
}

TEST_F(FormRunning, OtherKeysOnASelectItemDoNothing) {
    T_form* p_form = MakeMenu();
    Type({"q", KEY_F1, KEY_LEFT, KEY_ESC});
    FormRun(p_form);
    EXPECT_THAT(FrameCalls(), ElementsAre("backdrop", "help:first help"));
    EXPECT_THAT(g_calls, ElementsAre(Call{0, 99}));
    FormDestroy(p_form);
}

// Runs a wider form over the menu, left with Esc.
void RunInnerForm(T_form*, T_word16, T_word32) {
    T_form* p_inner = FormCreate("A much wider inner form than the menu", nullptr, 0);
    FormAddTextDescribe(p_inner, "inner");
    FormAddTextSelect(p_inner, "inner choice", nullptr, nullptr, 0);
    FormRun(p_inner);
    FormDestroy(p_inner);
}

TEST_F(FormRunning, AfterANestedFormTheOuterFormIsPaintedAgainInFull) {
    // Given a menu item that runs a wider form, chosen and then left with Esc twice
    T_form* p_form = FormCreate("Outer", nullptr, 0);
    FormAddTextSelect(p_form, "Open", "open help", RunInnerForm, 0);
    FormAddTextDescribe(p_form, "below");
    Type({KEY_ENTER, KEY_ESC, KEY_ESC});
    FormRun(p_form);

    // Then the outer form was drawn in full after the inner one: backdrop, box, items, help
    EXPECT_THAT(FrameCalls(), ElementsAre("backdrop", "help:open help", "backdrop", "help:-", "backdrop",
                                          "help:open help"));
    const Cell backdrop{testsupport::BACKDROP_CHARACTER, testsupport::BACKDROP_ATTRIBUTE};
    EXPECT_EQ(CellAt(20, 11), backdrop) << "the inner form's box is gone";
    EXPECT_EQ(CellAt(p_form->x + 2, p_form->y + 1), (Cell{'O', 0x21}));
    EXPECT_EQ(testsupport::RowText(24, 0, 8), "open help");
    FormDestroy(p_form);
}

Cell g_cellAfterChange{};

void ChangeOwnText(T_form* p_form, T_word16 index, T_word32) {
    FormChangeText(p_form, index, "Changed");
    g_cellAfterChange = CellAt(p_form->x + 2, p_form->y + index);
    FormStop(p_form);
}

TEST_F(FormRunning, ChangingATextWhileRunningRedrawsTheItemAtOnce) {
    T_form* p_form = FormCreate("Title", nullptr, 0);
    FormAddTextSelect(p_form, "Original", nullptr, ChangeOwnText, 0);
    FormAddTextDescribe(p_form, "line");
    Type({KEY_ENTER});
    FormRun(p_form);
    EXPECT_EQ(g_cellAfterChange, (Cell{'C', 0x21}));
    EXPECT_STREQ(FormGetText(p_form, 1), "Changed");
    FormDestroy(p_form);
}

void StopEverything(T_form*, T_word16, T_word32) { FormExitAll(); }

void RunInnerThatExitsAll(T_form*, T_word16, T_word32) {
    T_form* p_inner = FormCreate("Inner", nullptr, 0);
    FormAddTextSelect(p_inner, "Exit all", nullptr, StopEverything, 0);
    FormAddTextDescribe(p_inner, "line");
    FormRun(p_inner);
    FormDestroy(p_inner);
}

TEST_F(FormRunning, ExitAllStopsEveryRunningFormWithoutRedrawing) {
    T_form* p_form = FormCreate("Outer", nullptr, 0);
    FormAddTextSelect(p_form, "Open", nullptr, RunInnerThatExitsAll, 0);
    FormAddTextDescribe(p_form, "line");
    Type({KEY_ENTER, KEY_ENTER});
    FormRun(p_form);
    EXPECT_EQ(p_form->isStopped, TRUE);
    EXPECT_THAT(FrameCalls(), ElementsAre("backdrop", "help:-", "backdrop", "help:-"));
    FormDestroy(p_form);
}

void DestroyWhileRunning(T_form* p_form, T_word16, T_word32) { FormDestroy(p_form); }

TEST_F(FormRunning, DestroyingARunningFormStops) {
    T_form* p_form = FormCreate("Title", nullptr, 0);
    FormAddTextSelect(p_form, "Destroy", nullptr, DestroyWhileRunning, 0);
    FormAddTextDescribe(p_form, "line");
    EXPECT_EXIT(
        {
            Type({KEY_ENTER});
            FormRun(p_form);
        },
        ExitedWithCode(3), "");
    EXPECT_THAT(testsupport::LoggedFailure(),
                testing::ContainsRegex(testsupport::FailurePattern("p_form->isStopped == TRUE", "FORM")));
}

}  // namespace
