// DBLLINK: the list operations on tagged nodes from the memory manager.
#include "common/dbllink.hpp"

#include <cstring>

#include "common/debugbor.hpp"
#include "common/memory.hpp"
#include "machine/dos.hpp"

namespace {

constexpr char TRACE_MODULE[] = "DBLLINK";

// A list is a ring of nodes closed through a head node that holds no caller data. The head is the
// one node whose p_head points to itself; in an element it points to the head of its list.
bool IIsHead(const T_doubleLinkListNode* p_node) { return p_node->p_head == p_node; }

// Returns a zeroed, tagged node whose links are still null. It is not usable until
// DoubleLinkListCreate closes it on itself or ILinkNode puts it into a ring.
T_doubleLinkListNode* ICreateNode() {
    TraceEnter("ICreateNode", TRACE_MODULE, __LINE__);
    auto* p_node = static_cast<T_doubleLinkListNode*>(MemAlloc(sizeof(T_doubleLinkListNode)));
    TRACE_ASSERT(p_node != NULL);
    memset(static_cast<void*>(p_node), 0, sizeof(T_doubleLinkListNode));
    p_node->tag = DOUBLE_LINK_LIST_TAG;
    TraceLeave();
    return p_node;
}

// Releases the node only; it does not unlink it, so the caller must have taken an element out of
// its ring first.
void IDestroyNode(T_doubleLinkListNode* p_node) {
    TraceEnter("IDestroyNode", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(p_node != NULL);
    TRACE_ASSERT(p_node->tag == DOUBLE_LINK_LIST_TAG);
    memset(static_cast<void*>(p_node), 0, sizeof(T_doubleLinkListNode));
    // Written after the memset, which would otherwise wipe it. The dead tag differs from the live
    // one, so the tag checks can recognise a stale pointer for as long as the memory keeps this
    // content.
    p_node->tag = DOUBLE_LINK_LIST_DEAD_TAG;
    MemFree(p_node);
    TraceLeave();
}

// Links a new element between two neighbours of the list headed by `p_head`.
void ILinkNode(T_doubleLinkListNode* p_element, T_doubleLinkListNode* p_head, T_doubleLinkListNode* p_before,
               T_doubleLinkListNode* p_after) {
    // The two neighbours must be adjacent. In an empty list both are the head itself, and the same
    // assignments then make the new element the head's next and previous at once, with no special
    // case.
    TraceEnter("ILinkNode", TRACE_MODULE, __LINE__);
    p_element->p_prev = p_before;
    p_element->p_next = p_after;
    p_element->p_head = p_head;
    p_before->p_next = p_element;
    p_after->p_prev = p_element;
    // The count is kept in the head alone; this and the decrement in DoubleLinkListRemoveElement
    // keep it in step with the ring.
    p_head->count++;
    TraceLeave();
}

}  // namespace

T_doubleLinkList DoubleLinkListCreate() {
    TraceEnter("DoubleLinkListCreate", TRACE_MODULE, __LINE__);
    T_doubleLinkListNode* p_head = ICreateNode();
    TRACE_ASSERT(p_head != NULL);
    // An empty list is a head linked to itself both ways. Links in a ring are therefore never
    // null, and adding or removing needs no test for the ends.
    p_head->p_next = p_head;
    p_head->p_prev = p_head;
    p_head->p_head = p_head;
    p_head->count = 0;
    TraceLeave();
    return p_head;
}

// Removes the first element until the head is alone in the ring, then frees the head. The stored
// values are discarded, so a caller that keeps references to its own memory in them must release
// that memory beforehand. The list handle is invalid afterwards.
void DoubleLinkListDestroy(T_doubleLinkList linkList) {
    TraceEnter("DoubleLinkListDestroy", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(linkList != DOUBLE_LINK_LIST_BAD);
    T_doubleLinkListNode* p_head = linkList;
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    while (p_head->p_next != p_head) DoubleLinkListRemoveElement(p_head->p_next);
    // The head must go last, because each removal still decrements the count in it.
    IDestroyNode(p_head);
    TraceLeave();
}

T_doubleLinkListElement DoubleLinkListAddElementAtEnd(T_doubleLinkList linkList, T_word32 data) {
    TraceEnter("DoubleLinkListAddElementAtEnd", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(linkList != DOUBLE_LINK_LIST_BAD);
    T_doubleLinkListNode* p_head = linkList;
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    TRACE_ASSERT(p_head->p_head == p_head);
    T_doubleLinkListNode* p_element = ICreateNode();
    TRACE_ASSERT(p_element != NULL);
    p_element->data = data;
    // The head's p_prev is the last element, so linking between it and the head appends: A, B
    // becomes A, B, C. In an empty list p_prev is the head itself.
    ILinkNode(p_element, p_head, p_head->p_prev, p_head);
    TraceLeave();
    return p_element;
}

T_doubleLinkListElement DoubleLinkListAddElementAtFront(T_doubleLinkList linkList, T_word32 data) {
    TraceEnter("DoubleLinkListAddElementAtFront", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(linkList != DOUBLE_LINK_LIST_BAD);
    T_doubleLinkListNode* p_head = linkList;
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    TRACE_ASSERT(p_head->p_head == p_head);
    T_doubleLinkListNode* p_element = ICreateNode();
    TRACE_ASSERT(p_element != NULL);
    p_element->data = data;
    // The place between the head and its p_next is the front: A, B becomes C, A, B.
    ILinkNode(p_element, p_head, p_head, p_head->p_next);
    TraceLeave();
    return p_element;
}

// The list need not be passed, as the element leads to its head through p_head, where the count is
// updated. Adding after the last element works like adding at the end, because its p_next is the
// head.
T_doubleLinkListElement DoubleLinkListAddElementAfterElement(T_doubleLinkListElement element, T_word32 data) {
    TraceEnter("DoubleLinkListAddElementAfterElement", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(element != DOUBLE_LINK_LIST_ELEMENT_BAD);
    // This is the node the new one goes after, so it is passed to ILinkNode as the neighbour
    // before it.
    T_doubleLinkListNode* p_after = element;
    TRACE_ASSERT(p_after->tag == DOUBLE_LINK_LIST_TAG);
    T_doubleLinkListNode* p_head = p_after->p_head;
    TRACE_ASSERT(p_head != NULL);
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    TRACE_ASSERT(p_head->p_head == p_head);
    T_doubleLinkListNode* p_element = ICreateNode();
    TRACE_ASSERT(p_element != NULL);
    p_element->data = data;
    ILinkNode(p_element, p_head, p_after, p_after->p_next);
    TraceLeave();
    return p_element;
}

T_doubleLinkListElement DoubleLinkListAddElementBeforeElement(T_doubleLinkListElement element,
                                                              T_word32 data) {
    TraceEnter("DoubleLinkListAddElementBeforeElement", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(element != DOUBLE_LINK_LIST_ELEMENT_BAD);
    // The node the new one goes in front of, hence ILinkNode's neighbour after it. If it is the
    // first element, its p_prev is the head and the new element becomes the first.
    T_doubleLinkListNode* p_before = element;
    TRACE_ASSERT(p_before->tag == DOUBLE_LINK_LIST_TAG);
    T_doubleLinkListNode* p_head = p_before->p_head;
    TRACE_ASSERT(p_head != NULL);
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    TRACE_ASSERT(p_head->p_head == p_head);
    T_doubleLinkListNode* p_element = ICreateNode();
    TRACE_ASSERT(p_element != NULL);
    p_element->data = data;
    ILinkNode(p_element, p_head, p_before->p_prev, p_before);
    TraceLeave();
    return p_element;
}

// Reads the count kept in the head, so the cost does not grow with the length of the list.
T_sword32 DoubleLinkListGetNumberElements(T_doubleLinkList linkList) {
    TraceEnter("DoubleLinkListGetNumberElements", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(linkList != DOUBLE_LINK_LIST_BAD);
    T_doubleLinkListNode* p_head = linkList;
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    const T_sword32 count = p_head->count;
    TraceLeave();
    return count;
}

// Unlinks and frees the element and hands back its value, which is the caller's last chance to get
// at it from the list. The element pointer must not be used afterwards.
T_word32 DoubleLinkListRemoveElement(T_doubleLinkListElement element) {
    TraceEnter("DoubleLinkListRemoveElement", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(element != DOUBLE_LINK_LIST_ELEMENT_BAD);
    T_doubleLinkListNode* p_node = element;
    TRACE_ASSERT(p_node->tag == DOUBLE_LINK_LIST_TAG);
    // The head is refused: freeing it would leave the elements pointing at a head that is gone.
    TRACE_ASSERT(p_node->p_head != p_node);
    // Read before IDestroyNode, which zeroes the node.
    const T_word32 data = p_node->data;
    // For the only element both neighbours are the head, so these two lines link the head to
    // itself again, which is the empty state.
    p_node->p_next->p_prev = p_node->p_prev;
    p_node->p_prev->p_next = p_node->p_next;
    p_node->p_head->count--;
    IDestroyNode(p_node);
    TraceLeave();
    return data;
}

// Calls the callback from first to last until it returns FALSE. The result is the element at which
// it stopped, or DOUBLE_LINK_LIST_ELEMENT_BAD if it went through them all or the list is empty.
// With A, B, C and FALSE at B, the result is B and C is not visited.
T_doubleLinkListElement DoubleLinkListTraverse(T_doubleLinkList linkList,
                                               T_doubleLinkListTraverseCallback callback) {
    TraceEnter("DoubleLinkListTraverse", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(linkList != DOUBLE_LINK_LIST_BAD);
    TRACE_ASSERT(callback != NULL);
    T_doubleLinkListNode* p_head = linkList;
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    // The successor is read before the callback runs, so the callback may remove its element.
    T_doubleLinkListNode* p_node = p_head->p_next;
    while (p_node != p_head && p_node != NULL) {
        // Since this address is taken in advance, the callback must not remove the element that
        // follows its own.
        T_doubleLinkListNode* p_next = p_node->p_next;
        // Leaves p_node on the current element, which is how the code below tells an early stop
        // from a finished pass, where p_node has reached the head.
        if (callback(p_node) == FALSE) break;
        p_node = p_next;
    }
    T_doubleLinkListElement stoppedAt = p_node == p_head ? DOUBLE_LINK_LIST_ELEMENT_BAD : p_node;
    TraceLeave();
    return stoppedAt;
}

T_word32 DoubleLinkListElementGetData(T_doubleLinkListElement element) {
    TraceEnter("DoubleLinkListElementGetData", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(element != DOUBLE_LINK_LIST_ELEMENT_BAD);
    T_doubleLinkListNode* p_node = element;
    // Tested apart from the next check, so that use of a removed element fails at a line of its
    // own instead of as a general bad tag.
    TRACE_ASSERT(p_node->tag != DOUBLE_LINK_LIST_DEAD_TAG);
    TRACE_ASSERT(p_node->tag == DOUBLE_LINK_LIST_TAG);
    // The head is no element and has no caller's value to return.
    TRACE_ASSERT(p_node->p_head != p_node);
    const T_word32 data = p_node->data;
    TraceLeave();
    return data;
}

T_doubleLinkListElement DoubleLinkListElementGetNext(T_doubleLinkListElement element) {
    TraceEnter("DoubleLinkListElementGetNext", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(element != DOUBLE_LINK_LIST_ELEMENT_BAD);
    T_doubleLinkListNode* p_node = element;
    TRACE_ASSERT(p_node->tag == DOUBLE_LINK_LIST_TAG);
    TRACE_ASSERT(p_node->p_head != p_node);
    T_doubleLinkListNode* p_next = p_node->p_next;
    // After the last element comes the head, which is reported as DOUBLE_LINK_LIST_ELEMENT_BAD, so
    // a caller's loop ends there instead of going round the ring.
    T_doubleLinkListElement next = IIsHead(p_next) ? DOUBLE_LINK_LIST_ELEMENT_BAD : p_next;
    TraceLeave();
    return next;
}

T_doubleLinkListElement DoubleLinkListElementGetPrevious(T_doubleLinkListElement element) {
    TraceEnter("DoubleLinkListElementGetPrevious", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(element != DOUBLE_LINK_LIST_ELEMENT_BAD);
    T_doubleLinkListNode* p_node = element;
    TRACE_ASSERT(p_node->tag == DOUBLE_LINK_LIST_TAG);
    TRACE_ASSERT(p_node->p_head != p_node);
    T_doubleLinkListNode* p_prev = p_node->p_prev;
    // The same at the other end: before the first element stands the head.
    T_doubleLinkListElement previous = IIsHead(p_prev) ? DOUBLE_LINK_LIST_ELEMENT_BAD : p_prev;
    TraceLeave();
    return previous;
}

T_doubleLinkListElement DoubleLinkListGetFirst(T_doubleLinkList linkList) {
    TraceEnter("DoubleLinkListGetFirst", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(linkList != DOUBLE_LINK_LIST_BAD);
    T_doubleLinkListNode* p_head = linkList;
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    T_doubleLinkListNode* p_first = p_head->p_next;
    // In an empty list the head's p_next is the head itself, which must not be given out as an
    // element.
    T_doubleLinkListElement first = p_first == p_head ? DOUBLE_LINK_LIST_ELEMENT_BAD : p_first;
    TraceLeave();
    return first;
}

T_doubleLinkListElement DoubleLinkListGetLast(T_doubleLinkList linkList) {
    TraceEnter("DoubleLinkListGetLast", TRACE_MODULE, __LINE__);
    TRACE_ASSERT(linkList != DOUBLE_LINK_LIST_BAD);
    T_doubleLinkListNode* p_head = linkList;
    TRACE_ASSERT(p_head->tag == DOUBLE_LINK_LIST_TAG);
    T_doubleLinkListNode* p_last = p_head->p_prev;
    T_doubleLinkListElement last = p_last == p_head ? DOUBLE_LINK_LIST_ELEMENT_BAD : p_last;
    TraceLeave();
    return last;
}

// Prints the whole ring starting from any node, head or element, and makes no tag checks, so it
// can also show a node whose tag is wrong.
void DoubleLinkListDump(T_doubleLinkListNode* node) {
    dos::printf("\n\nList starting at %p:\n", static_cast<void*>(node));
    if (node == NULL) {
        dos::printf("  NULL");
        return;
    }
    T_doubleLinkListNode* p_node = node;
    // The test comes after the body because the start node is also the end mark; testing first
    // would print nothing. A null link ends the loop too.
    do {
        dos::printf("  Node: %p\n", static_cast<void*>(p_node));
        dos::printf("    p_next: %p\n", static_cast<void*>(p_node->p_next));
        dos::printf("    p_prev: %p\n", static_cast<void*>(p_node->p_prev));
        dos::printf("    p_head: %p\n", static_cast<void*>(p_node->p_head));
        if (IIsHead(p_node))
            dos::printf("    count: %ld\n", long{p_node->count});
        else
            // The value is the caller's, as a far pointer would be printed: segment, offset.
            dos::printf("    data: %04X:%04X\n", unsigned(p_node->data >> 16),
                        unsigned(p_node->data & 0xFFFF));
        dos::printf("    tag: %ld\n", long{static_cast<T_sword32>(p_node->tag)});
        p_node = p_node->p_next;
    } while (p_node != node && p_node != NULL);
}
