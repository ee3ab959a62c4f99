// Exclusive-note groups: parsing the note words and looking a note up.
#include "instruments/alt_assign.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"

namespace {

// Turns the words of a group into a bit set of 128 notes and keeps the groups in a linked list,
// newest first. Parsing may free the old list or put a new group before it, so the caller must
// carry on with the returned head. Lookup walks from that head, so a later group wins when two
// hold the same note.
int clampNote(long v) { return v < 0 ? 0 : v > 127 ? 127 : static_cast<int>(v); }

// Leading-digits value of a note word; strtol saturates, so huge numbers clamp.
long noteValue(const char *s) { return strtol(s, nullptr, 10); }

void addRange(AltAssignGroup *g, const char *word) {
    int low, high;
    const char *dash = strchr(word, '-');
    if (!dash) {
        low = high = clampNote(noteValue(word));
    } else {
        // A leading dash is tested before any number is read, so "-40" means 0..40 and not a
        // negative note. In "35-40" strtol stops at the dash and yields 35.
        low = dash == word ? 0 : clampNote(noteValue(word));
        high = dash[1] == '\0' ? 127 : clampNote(noteValue(dash + 1));
    }
    if (low > high) {
        int t = low;
        low = high;
        high = t;
    }
    // Note 42 sets bit 10 of word 1. Bits are only added, so overlapping words merge.
    for (int n = low; n <= high; n++) g->noteBits[n >> 5] |= 1u << (n & 31);
}

}  // namespace

void freeAltAssign(AltAssignGroup *list) {
    while (list) {
        AltAssignGroup *next = list->next;
        free(list);
        list = next;
    }
}

AltAssignGroup *parseAltAssign(AltAssignGroup *list, char **words, int wordCount) {
    if (wordCount <= 0) return list;
    if (strcmp(words[0], "clear") == 0) {
        freeAltAssign(list);
        list = nullptr;
        words++;
        wordCount--;
        if (wordCount == 0) return nullptr;
    }
    auto *g = static_cast<AltAssignGroup *>(safe_malloc(sizeof(AltAssignGroup)));
    memset(g, 0, sizeof *g);
    for (int i = 0; i < wordCount; i++) addRange(g, words[i]);
    g->next = list;
    return g;
}

AltAssignGroup *findAltAssignGroup(AltAssignGroup *list, int note) {
    for (AltAssignGroup *g = list; g; g = g->next)
        if (altAssignHas(g, note)) return g;
    return nullptr;
}
