// Small text helpers shared by the name tests and the file search.
#pragma once

#include <cstddef>

// ASCII case-insensitive comparisons (names and suffixes are ASCII).
bool startsWithNoCase(const char *text, const char *prefix);
bool endsWithNoCase(const char *text, const char *suffix);
// The same for the first `length` characters of text.
bool endsWithNoCase(const char *text, size_t length, const char *suffix);
int compareNoCase(const char *a, const char *b);
// True for "C:" style drive prefixes.
bool hasDriveLetter(const char *name);
