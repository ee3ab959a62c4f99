// StringList: a growable list of strings that becomes one compact array.
#pragma once

#include <cstdint>

#include "common/block_pool.h"

struct StringNode {
    StringNode *next;
    char text[1];
};

struct StringList {
    StringNode *head = nullptr;
    StringNode *tail = nullptr;
    uint32_t count = 0;
    BlockPool pool;
};

// Most names one list holds: the array of count + 1 pointers and its int
// count must stay representable.
constexpr uint32_t kStringListMaxCount = 0x7ffffffeu;

void initStringList(StringList *list);
// Appends `length` bytes of `text` (a negative length takes the whole text);
// null (with a message) when the list is full.
StringNode *addToStringList(StringList *list, const char *text, int length);
// Array of count+1 pointers ending with null, or null when the list is empty.
// The pointers and the texts share one block, which freeStringArray frees
// (in whatever order the pointers have been put meanwhile). The list is released.
char **stringListToArray(StringList *list, int *count);
void freeStringArray(char **array);
void deleteStringList(StringList *list);
