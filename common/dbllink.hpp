// DBLLINK: circular double-linked lists of 32-bit values with a sentinel head node. Lists
// and elements are handles to tagged nodes, so a stray or destroyed handle is caught by a
// check instead of corrupting memory. The list never owns the values it carries.
#pragma once

#include <cstddef>

#include "common/farpointer.hpp"
#include "common/types.hpp"

inline constexpr T_word32 DOUBLE_LINK_LIST_TAG = 0x694C6244;       // "DbLi" in memory order
inline constexpr T_word32 DOUBLE_LINK_LIST_DEAD_TAG = 0x6C426444;  // "DdBl" in memory order

// One node per element, plus the head node of each list. A node is a head exactly when its
// p_head points to itself.
#pragma pack(push, 2)
struct T_doubleLinkListNode {
    FarPointer<T_doubleLinkListNode> p_next;
    FarPointer<T_doubleLinkListNode> p_prev;
    FarPointer<T_doubleLinkListNode> p_head;
    union {
        T_sword32 count;  // in the head: the number of elements
        T_word32 data;    // in an element: the caller's value
    };
    T_word32 tag;
};
#pragma pack(pop)
static_assert(sizeof(T_doubleLinkListNode) == 20);
static_assert(offsetof(T_doubleLinkListNode, p_prev) == 4);
static_assert(offsetof(T_doubleLinkListNode, p_head) == 8);
static_assert(offsetof(T_doubleLinkListNode, count) == 12);
static_assert(offsetof(T_doubleLinkListNode, data) == 12);
static_assert(offsetof(T_doubleLinkListNode, tag) == 16);

using T_doubleLinkList = T_doubleLinkListNode*;
using T_doubleLinkListElement = T_doubleLinkListNode*;
inline constexpr T_doubleLinkList DOUBLE_LINK_LIST_BAD = nullptr;
inline constexpr T_doubleLinkListElement DOUBLE_LINK_LIST_ELEMENT_BAD = nullptr;

// Returns nonzero to go on with the next element, FALSE to stop at this one. It may remove
// its own element, but not the one after it.
using T_doubleLinkListTraverseCallback = T_truth (*)(T_doubleLinkListElement element);

T_doubleLinkList DoubleLinkListCreate();
void DoubleLinkListDestroy(T_doubleLinkList linkList);

T_doubleLinkListElement DoubleLinkListAddElementAtEnd(T_doubleLinkList linkList, T_word32 data);
T_doubleLinkListElement DoubleLinkListAddElementAtFront(T_doubleLinkList linkList, T_word32 data);
// Given the list handle as the element, After inserts at the front and Before at the end.
T_doubleLinkListElement DoubleLinkListAddElementAfterElement(T_doubleLinkListElement element, T_word32 data);
T_doubleLinkListElement DoubleLinkListAddElementBeforeElement(T_doubleLinkListElement element, T_word32 data);

T_sword32 DoubleLinkListGetNumberElements(T_doubleLinkList linkList);
// Returns the value the element held; the value itself is left to the caller.
T_word32 DoubleLinkListRemoveElement(T_doubleLinkListElement element);

// The element at which the callback said stop, or DOUBLE_LINK_LIST_ELEMENT_BAD.
T_doubleLinkListElement DoubleLinkListTraverse(T_doubleLinkList linkList,
                                               T_doubleLinkListTraverseCallback callback);

T_word32 DoubleLinkListElementGetData(T_doubleLinkListElement element);
T_doubleLinkListElement DoubleLinkListElementGetNext(T_doubleLinkListElement element);
T_doubleLinkListElement DoubleLinkListElementGetPrevious(T_doubleLinkListElement element);
T_doubleLinkListElement DoubleLinkListGetFirst(T_doubleLinkList linkList);
T_doubleLinkListElement DoubleLinkListGetLast(T_doubleLinkList linkList);

// Diagnostic listing of the ring that starts at `node`, on standard output.
void DoubleLinkListDump(T_doubleLinkListNode* node);
