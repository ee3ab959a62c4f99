// Lists of names (play lists, expanded archives, option values) built node by
// node in a pool and handed out as one array of pointers.
#include "common/string_list.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/message.h"

// Collects strings as linked nodes in a pool, then copies them into a pointer array and one text
// block. Appending through the tail pointer keeps the order without walking the list. Conversion
// and deletion both leave the list empty, so node pointers returned earlier must not be used
// afterwards.
void initStringList(StringList *list) {
    list->head = list->tail = nullptr;
    list->count = 0;
    initBlockPool(&list->pool);
}

StringNode *addToStringList(StringList *list, const char *text, int length) {
    if (list->count >= kStringListMaxCount) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Too many names in one list (%lu); the rest are left out.",
                   static_cast<unsigned long>(list->count));
        return nullptr;
    }
    // With an explicit length the text needs no terminator of its own.
    size_t len = length < 0 ? strlen(text) : static_cast<size_t>(length);
    // Counting from the text's offset leaves out the declared one-byte array: "abc" takes four
    // bytes after the link.
    auto *node = static_cast<StringNode *>(newSegment(&list->pool, offsetof(StringNode, text) + len + 1));
    node->next = nullptr;
    memcpy(node->text, text, len);
    node->text[len] = '\0';
    if (list->tail)
        list->tail->next = node;
    else
        list->head = node;
    list->tail = node;
    list->count++;
    return node;
}

char **stringListToArray(StringList *list, int *count) {
    if (count) *count = static_cast<int>(list->count);
    if (list->count == 0) {
        deleteStringList(list);
        return nullptr;
    }
    // One block: the count + 1 pointers, then the texts back to back. The
    // pointers may be reordered (the play list is sorted and shuffled in
    // place); the block is freed from its start whatever their order.
    const size_t pointerBytes = (static_cast<size_t>(list->count) + 1) * sizeof(char *);
    size_t textBytes = 0;
    for (StringNode *n = list->head; n; n = n->next) textBytes += strlen(n->text) + 1;
    auto **array = static_cast<char **>(safe_large_malloc(pointerBytes + textBytes));
    char *block = reinterpret_cast<char *>(array) + pointerBytes;
    size_t i = 0;
    for (StringNode *n = list->head; n; n = n->next) {
        size_t len = strlen(n->text) + 1;
        memcpy(block, n->text, len);
        array[i++] = block;
        block += len;
    }
    array[i] = nullptr;
    deleteStringList(list);
    return array;
}

void freeStringArray(char **array) { free(array); }

void deleteStringList(StringList *list) {
    reuseBlockPool(&list->pool);
    list->head = list->tail = nullptr;
    list->count = 0;
}
