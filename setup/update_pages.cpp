// MAIN: the pages of readme.txt in a full-width form.
#include <cstdio>

#include "common/debugbor.hpp"
#include "common/farpointer.hpp"
#include "setup/frame.hpp"
#include "setup/readme.hpp"
#include "setup/screens.hpp"
#include "setup/state.hpp"

namespace {

// Shows the loaded text file one page at a time, with items to go forward and back. ReadInfo loads
// the lines once, then builds a new form for each page until Esc, and frees the lines at the end.
// AddInfoPage fills a form from the shared list, and G_readMePage, counted from 0, says which page
// is open.
constexpr const char* TRACE_MODULE = MAIN_MODULE;

constexpr const char* G_readMeError[] = {
    "      Could not find README.TXT!",
    ERROR_LINE_INSTALL,
    ERROR_LINE_GAME,
    NULL,
};

// Both page items are as wide as a line, so the box always spans the full width.
constexpr char INFO_NEXT_PAGE[] =
    "Next page                                                                 ";
constexpr char INFO_PREVIOUS_PAGE[] =
    "Previous page                                                             ";
// sizeof counts the closing NUL, so one is taken off before comparing with the line width.
static_assert(sizeof INFO_NEXT_PAGE - 1 == README_LINE_WIDTH &&
              sizeof INFO_PREVIOUS_PAGE - 1 == README_LINE_WIDTH);
constexpr char INFO_HELP_TEXT[] = "Go to the next page in the information.  ESC to quit.";

constexpr T_word32 INFO_CHOICE_NEXT = 0;
constexpr T_word32 INFO_CHOICE_PREVIOUS = 1;

// The page's lines as describe items, then empty ones up to a full page.
void AddInfoPage(T_form* p_form, T_word16 page) {
    TraceEnter("AddInfoPage", TRACE_MODULE, __LINE__);
    const T_word32 firstLine = T_word32{page} * README_LINES_PER_PAGE;
    T_word16 added = 0;
    T_word32 count = 0;
    for (T_doubleLinkListElement element = DoubleLinkListGetFirst(G_readMeList);
         element != DOUBLE_LINK_LIST_ELEMENT_BAD && added < README_LINES_PER_PAGE;
         element = DoubleLinkListElementGetNext(element), count++) {
        // The list has no access by index, so each page walks it from the start; skipped lines
        // raise count but not added.
        if (count < firstLine) continue;
        FormAddTextDescribe(p_form, FarValuePointer<char>(DoubleLinkListElementGetData(element)));
        added++;
    }
    // A last page with 5 lines gets 12 empty ones, which keeps the divider and both items at the
    // same height on every page.
    for (; added < README_LINES_PER_PAGE; added++) FormAddTextDescribe(p_form, "");
    TraceLeave();
}

}  // namespace

void ReadInfo(T_form* /*p_form*/, T_word16 /*index*/, T_word32 /*extraData*/) {
    TraceEnter("ReadInfo", TRACE_MODULE, __LINE__);
    // A failed load creates no list, so this way out has nothing to clear.
    if (!LoadReadMe()) {
        ErrorBox(G_readMeError);
        TraceLeave();
        return;
    }
    G_readMePage = 0;
    do {
        // Reset for each page, or the previous page's choice would still stand after Esc and the
        // loop would not end.
        G_choice = -1;
        char title[48];
        std::snprintf(title, sizeof title, "  Information -- Page %d of %d  ", G_readMePage + 1,
                      G_readMePageCount);
        T_form* p_form = FormCreate(title, NULL, 0);
        AddInfoPage(p_form, static_cast<T_word16>(G_readMePage));
        FormAddDivider(p_form, "");
        FormAddTextSelect(p_form, INFO_NEXT_PAGE, INFO_HELP_TEXT, ChoiceCallback, INFO_CHOICE_NEXT);
        FormAddTextSelect(p_form, INFO_PREVIOUS_PAGE, INFO_HELP_TEXT, ChoiceCallback, INFO_CHOICE_PREVIOUS);
        FormRun(p_form);
        FormDestroy(p_form);
        if (G_choice == static_cast<T_sword16>(INFO_CHOICE_NEXT)) {
            G_readMePage++;
            // Going on from the last page wraps to the first.
            if (G_readMePage == G_readMePageCount) G_readMePage = 0;
        } else if (G_choice == static_cast<T_sword16>(INFO_CHOICE_PREVIOUS)) {
            // Going back from the first page wraps to the last: with 3 pages, 0 becomes 2.
            G_readMePage = G_readMePage == 0 ? G_readMePageCount - 1 : G_readMePage - 1;
        }
    } while (G_choice != -1);
    // Runs after the last form is destroyed, because the forms were given pointers to these lines.
    ClearReadMe();
    TraceLeave();
}
