// Inside the configuration reader: the state of one file being read and the
// keyword handlers that the line dispatcher calls.
#pragma once

#include "instruments/instrument.h"

constexpr int kConfigLineMax = 1023;   // characters of one line
constexpr int kConfigMaxWords = 130;   // words kept of one line
constexpr int kConfigMaxErrors = 10;   // the reader gives up at this many
constexpr int kConfigMaxDepth = 50;    // nesting of "source" and "-c"

struct ConfigReader {
    const char *name;  // file name, or "(configuration)" for text
    int line;
    int errors;
    int depth;
    bool extension;  // the line began with "#extension"
    // The bank chosen by the last "bank n" or "drumset n" line, or none.
    ToneBank *bank;
    int bankNumber;
    bool bankIsDrum;
};

// Reports ERROR "<name>: line <n>: <text>" and counts one error.
void configError(ConfigReader &r, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// Reports WARNING "<name>: line <n>: <text>" at the given level (not counted).
void configWarning(ConfigReader &r, int level, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;

inline bool startsWithDigit(const char *s) { return *s >= '0' && *s <= '9'; }

// The number of a word less the program base, held within the int range.
int numberLessBase(const char *word);
// The program base a "progbase" value sets: held low enough that base + 127
// (shown in messages) stays an int.
int clampProgramBase(int value);

// Dispatches one line of words (wordCount >= 1). Returns 2 when a "source"
// loop must end every file being read, else 0.
int dispatchConfigLine(ConfigReader &r, char **w, int wordCount);

// Defines slot `index` of `bank` from the patch word w[0] and its options
// w[1..]; errors are counted on `r`.
void defineToneBankEntry(ConfigReader &r, ToneBank *bank, int index, char **w, int wordCount);

// Set while a "source" or "-c" loop unwinds every nested read.
bool configLoopUnwinding();
