// Double-linked lists: order from both ends, insertion beside elements and the head,
// removal, traversal that may remove, the checks on heads and dead nodes, and node life.
#include <cstring>
#include <string>
#include <vector>

#include "common/dbllink.hpp"
#include "common/memory.hpp"
#include "machine/dos.hpp"
#include "tests/support/failure_log.hpp"

namespace {

using testing::ElementsAre;
using testing::ExitedWithCode;

// Checks the linked list through its public calls and, where the layout matters, through its
// nodes, its memory use and its dump. Most tests build a list with ListOf, change it, and compare
// the values read forward and backward, so that a wrong link in either direction shows up.
// Traversal callbacks report through G_visited and G_stopAt, which SetUp resets before each
// DoubleLinkList test. Misuse is tried in a child process, since a failed check ends the program.
std::vector<T_word32> ValuesForward(T_doubleLinkList list) {
    std::vector<T_word32> values;
    for (T_doubleLinkListElement element = DoubleLinkListGetFirst(list);
         element != DOUBLE_LINK_LIST_ELEMENT_BAD; element = DoubleLinkListElementGetNext(element))
        values.push_back(DoubleLinkListElementGetData(element));
    return values;
}

// Follows only the previous links, so it finds damage that a forward walk would miss.
std::vector<T_word32> ValuesBackward(T_doubleLinkList list) {
    std::vector<T_word32> values;
    for (T_doubleLinkListElement element = DoubleLinkListGetLast(list);
         element != DOUBLE_LINK_LIST_ELEMENT_BAD; element = DoubleLinkListElementGetPrevious(element))
        values.push_back(DoubleLinkListElementGetData(element));
    return values;
}

// The values a traversal callback was called with, and when it says stop.
std::vector<T_word32> G_visited;
// With 0, a list that holds no 0 is traversed to its end.
T_word32 G_stopAt = 0;

// Records the value before comparing it, so the value that stops the traversal is in G_visited
// too. FALSE means stop, TRUE means go on.
T_truth VisitUntilStop(T_doubleLinkListElement element) {
    G_visited.push_back(DoubleLinkListElementGetData(element));
    return DoubleLinkListElementGetData(element) == G_stopAt ? FALSE : TRUE;
}

// The value is read before the removal, because reading the data of a removed element fails a
// check. It returns TRUE even after removing, so the traversal reaches the end.
T_truth RemoveEvenValues(T_doubleLinkListElement element) {
    G_visited.push_back(DoubleLinkListElementGetData(element));
    if (DoubleLinkListElementGetData(element) % 2 == 0) DoubleLinkListRemoveElement(element);
    return TRUE;
}

// Appends each value, so the list has the order written in the braces. The caller must destroy it.
T_doubleLinkList ListOf(std::initializer_list<T_word32> values) {
    T_doubleLinkList list = DoubleLinkListCreate();
    for (T_word32 value : values) DoubleLinkListAddElementAtEnd(list, value);
    return list;
}

// Each test destroys the lists it made, so that the next one starts with nothing allocated;
// the callbacks' record starts empty.
class DoubleLinkList : public testing::Test {
protected:
    void SetUp() override {
        G_visited.clear();
        G_stopAt = 0;
    }
};

TEST_F(DoubleLinkList, ANewListIsEmptyAndItsDestroyFreesTheHeadAlone) {
    T_doubleLinkList list = DoubleLinkListCreate();
    // The head is an ordinary node, so an empty list costs one node plus the allocator's block
    // header.
    EXPECT_EQ(MemGetSizeAllocated(), sizeof(T_doubleLinkListNode) + sizeof(T_memBlockHeader));
    // Compares the tag's bytes as they lie in memory, not its value as a number.
    EXPECT_EQ(std::memcmp(&list->tag, "DbLi", 4), 0);
    EXPECT_EQ(DoubleLinkListGetNumberElements(list), 0);
    EXPECT_EQ(DoubleLinkListGetFirst(list), DOUBLE_LINK_LIST_ELEMENT_BAD);
    EXPECT_EQ(DoubleLinkListGetLast(list), DOUBLE_LINK_LIST_ELEMENT_BAD);
    // A traversal that is never stopped returns the bad element, and on an empty list the callback
    // is not called at all.
    EXPECT_EQ(DoubleLinkListTraverse(list, VisitUntilStop), DOUBLE_LINK_LIST_ELEMENT_BAD);
    EXPECT_TRUE(G_visited.empty());
    DoubleLinkListDestroy(list);
    EXPECT_EQ(MemGetSizeAllocated(), 0u);
}

TEST_F(DoubleLinkList, ElementsAddedAtBothEndsKeepTheirOrderFromEitherEnd) {
    T_doubleLinkList list = ListOf({1, 2, 3});
    DoubleLinkListAddElementAtFront(list, 0);
    EXPECT_THAT(ValuesForward(list), ElementsAre(0, 1, 2, 3));
    EXPECT_THAT(ValuesBackward(list), ElementsAre(3, 2, 1, 0));
    EXPECT_EQ(DoubleLinkListGetNumberElements(list), 4);
    // The nodes form a ring through the head, yet stepping past either end must give the bad
    // element and not the head.
    EXPECT_EQ(DoubleLinkListElementGetNext(DoubleLinkListGetLast(list)), DOUBLE_LINK_LIST_ELEMENT_BAD);
    EXPECT_EQ(DoubleLinkListElementGetPrevious(DoubleLinkListGetFirst(list)), DOUBLE_LINK_LIST_ELEMENT_BAD);
    DoubleLinkListDestroy(list);
}

TEST_F(DoubleLinkList, InsertingBesideAnElementOrBesideTheHead) {
    T_doubleLinkList list = ListOf({10, 20});
    T_doubleLinkListElement first = DoubleLinkListGetFirst(list);
    // The list grows from 10, 20 to 10, 15, 20 and then, with the next call, to 5, 10, 15, 20.
    DoubleLinkListAddElementAfterElement(first, 15);
    DoubleLinkListAddElementBeforeElement(first, 5);
    // The head counts as a position in the ring: after it is the front of the list, before it is
    // the end. So 1 becomes the first value and 99 the last.
    DoubleLinkListAddElementAfterElement(list, 1);
    DoubleLinkListAddElementBeforeElement(list, 99);
    EXPECT_THAT(ValuesForward(list), ElementsAre(1, 5, 10, 15, 20, 99));
    EXPECT_THAT(ValuesBackward(list), ElementsAre(99, 20, 15, 10, 5, 1));
    EXPECT_EQ(DoubleLinkListGetNumberElements(list), 6);
    DoubleLinkListDestroy(list);
}

TEST_F(DoubleLinkList, RemovingGivesTheValueBackAndNeverFreesIt) {
    // Given a list whose values are memory blocks
    void* p_record = MemAlloc(8);
    // The list stores 32-bit values, so the pointer goes in through FarValue and comes back
    // through FarValuePointer.
    T_doubleLinkList list = ListOf({1, FarValue(p_record), 3});
    T_doubleLinkListElement middle = DoubleLinkListElementGetNext(DoubleLinkListGetFirst(list));

    // When the middle element is removed, Then its value comes back, still a live block
    EXPECT_EQ(FarValuePointer<void>(DoubleLinkListRemoveElement(middle)), p_record);
    EXPECT_EQ(DoubleLinkListGetNumberElements(list), 2);
    EXPECT_THAT(ValuesForward(list), ElementsAre(1, 3));
    MemCheckData(p_record);

    // When the list with its elements is destroyed, Then only the block is left
    DoubleLinkListDestroy(list);
    // The head and the two remaining elements are gone; what is left is the 8-byte record and its
    // header, which the list does not own.
    EXPECT_EQ(MemGetSizeAllocated(), 8u + sizeof(T_memBlockHeader));
    MemFree(p_record);
}

TEST_F(DoubleLinkList, TraversalStopsWhereTheCallbackSaysSo) {
    T_doubleLinkList list = ListOf({1, 2, 3, 4});
    G_stopAt = 3;
    T_doubleLinkListElement stoppedAt = DoubleLinkListTraverse(list, VisitUntilStop);
    // The result is the element at which the callback returned FALSE; 4 comes after it and is not
    // visited.
    EXPECT_EQ(DoubleLinkListElementGetData(stoppedAt), 3u);
    EXPECT_THAT(G_visited, ElementsAre(1, 2, 3));
    DoubleLinkListDestroy(list);
}

TEST_F(DoubleLinkList, ATraversalCallbackMayRemoveItsOwnElement) {
    // The neighbours 4 and 6 are both removed, so a traversal that lost its place after a removal
    // would skip 6 or stop early.
    T_doubleLinkList list = ListOf({1, 2, 3, 4, 6, 7});
    EXPECT_EQ(DoubleLinkListTraverse(list, RemoveEvenValues), DOUBLE_LINK_LIST_ELEMENT_BAD);
    EXPECT_THAT(G_visited, ElementsAre(1, 2, 3, 4, 6, 7));
    EXPECT_THAT(ValuesForward(list), ElementsAre(1, 3, 7));
    EXPECT_EQ(DoubleLinkListGetNumberElements(list), 3);
    DoubleLinkListDestroy(list);
}

using DoubleLinkListFailureTest = testsupport::ScratchTest;

// Each case is a lambda without captures, so it fits a plain function pointer, and is paired with
// the check text and the routine expected in the report. The lists made here need no destroy, as
// they vanish with the child process.
TEST_F(DoubleLinkListFailureTest, MisusedHandlesStopWithTheirCheckText) {
    struct MisuseCase {
        const char* name;
        void (*misuse)();
        const char* failureText;
        const char* routine;
    };
    const MisuseCase cases[] = {
        {"remove the head", [] { DoubleLinkListRemoveElement(ListOf({1})); }, "p_node->p_head != p_node",
         "DoubleLinkListRemoveElement"},
        {"data of the head", [] { DoubleLinkListElementGetData(ListOf({1})); }, "p_node->p_head != p_node",
         "DoubleLinkListElementGetData"},
        {"next of the head", [] { DoubleLinkListElementGetNext(ListOf({1})); }, "p_node->p_head != p_node",
         "DoubleLinkListElementGetNext"},
        {"previous of the head", [] { DoubleLinkListElementGetPrevious(ListOf({1})); },
         "p_node->p_head != p_node", "DoubleLinkListElementGetPrevious"},
        {"data of a removed element",
         [] {
             T_doubleLinkList list = ListOf({1, 2});
             T_doubleLinkListElement first = DoubleLinkListGetFirst(list);
             DoubleLinkListRemoveElement(first);
             // Reading data tests for the dead tag, while stepping to the next element, in the
             // case below, tests for the live tag; hence the two different texts.
             DoubleLinkListElementGetData(first);
         },
         "p_node->tag != DOUBLE_LINK_LIST_DEAD_TAG", "DoubleLinkListElementGetData"},
        {"next of a removed element",
         [] {
             T_doubleLinkList list = ListOf({1, 2});
             T_doubleLinkListElement first = DoubleLinkListGetFirst(list);
             DoubleLinkListRemoveElement(first);
             DoubleLinkListElementGetNext(first);
         },
         "p_node->tag == DOUBLE_LINK_LIST_TAG", "DoubleLinkListElementGetNext"},
        {"first of a destroyed list",
         [] {
             T_doubleLinkList list = ListOf({});
             DoubleLinkListDestroy(list);
             DoubleLinkListGetFirst(list);
         },
         "p_head->tag == DOUBLE_LINK_LIST_TAG", "DoubleLinkListGetFirst"},
        {"add to an element as to a list",
         [] { DoubleLinkListAddElementAtEnd(DoubleLinkListGetFirst(ListOf({1})), 2); },
         "p_head->p_head == p_head", "DoubleLinkListAddElementAtEnd"},
        {"add to no list", [] { DoubleLinkListAddElementAtFront(DOUBLE_LINK_LIST_BAD, 1); },
         "linkList != DOUBLE_LINK_LIST_BAD", "DoubleLinkListAddElementAtFront"},
        {"insert after no element",
         [] { DoubleLinkListAddElementAfterElement(DOUBLE_LINK_LIST_ELEMENT_BAD, 1); },
         "element != DOUBLE_LINK_LIST_ELEMENT_BAD", "DoubleLinkListAddElementAfterElement"},
        {"traverse without a callback", [] { DoubleLinkListTraverse(ListOf({1}), nullptr); },
         "callback != NULL", "DoubleLinkListTraverse"},
        {"count of no list", [] { DoubleLinkListGetNumberElements(DOUBLE_LINK_LIST_BAD); },
         "linkList != DOUBLE_LINK_LIST_BAD", "DoubleLinkListGetNumberElements"},
    };
    for (const MisuseCase& misuseCase : cases) {
        SCOPED_TRACE(misuseCase.name);
        const std::vector<std::string> expected = {
            std::string("Failure: ") + misuseCase.failureText + " (FILE: DBLLINK  LINE: #)",
            "Call stack:", std::string("  ") + misuseCase.routine + " (FILE: DBLLINK  LINE: #)"};
        // EXPECT_EXIT runs the misuse in a child process and expects exit code 3, so the loop can
        // go on to the next case.
        EXPECT_EXIT(misuseCase.misuse(), ExitedWithCode(3), testsupport::FailureOutputPattern(expected));
        // The child shares no memory with this process, so its report is also compared as it was
        // left in the failure log.
        EXPECT_EQ(testsupport::ReadFailureLog(), testsupport::FailureRecord(expected));
    }
}

TEST_F(DoubleLinkList, TheDumpListsEveryNodeOfTheRing) {
    T_doubleLinkList list = ListOf({7});
    // Empties the buffer before capturing, so that earlier output does not end up in the captured
    // text. The second flush pushes the dump out before it is read.
    dos::fflush(dos::out());
    testing::internal::CaptureStdout();
    DoubleLinkListDump(list);
    // A null list is dumped as "NULL" and does not stop the program, unlike the calls in the
    // misuse table.
    DoubleLinkListDump(nullptr);
    dos::fflush(dos::out());
    // Addresses differ from run to run, so only their form is matched: segment and offset, four
    // upper-case hex digits each.
    const std::string pointer = "[0-9A-F]{4}:[0-9A-F]{4}";
    // One element gives two nodes: the head, printed with its count, and the element, printed with
    // its data, where 7 appears as 0000:0007. The tag 1766613572 is 0x694C6244, whose bytes from
    // the lowest up spell "DbLi".
    EXPECT_THAT(testing::internal::GetCapturedStdout(),
                testing::MatchesRegex(
                    "\n\nList starting at " + pointer + ":\n  Node: " + pointer + "\n    p_next: " + pointer +
                    "\n    p_prev: " + pointer + "\n    p_head: " + pointer +
                    "\n    count: 1\n    tag: 1766613572\n" + "  Node: " + pointer +
                    "\n    p_next: " + pointer + "\n    p_prev: " + pointer + "\n    p_head: " + pointer +
                    "\n    data: 0000:0007\n    tag: 1766613572\n" + "\n\nList starting at .*:\n  NULL"));
    DoubleLinkListDestroy(list);
}

}  // namespace
