// Forms drawn without running: the record as created, the layout that centres the box, the
// colours of every item kind, the limits on items and texts.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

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

}  // namespace
