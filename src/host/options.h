// Command-line options: the option scanner, the option setter that the
// command line and the configuration's "opt" lines both go through, and the
// small checks the numeric options share.
#pragma once

#include <cstdint>

// Letters followed by ':' take an argument.
constexpr const char *kOptionString = "4A:aB:b:C:c:D:d:E:eFfg:hI:i:jk:L:M:m:n:O:o:P:p:Q:q:R:rS:s:t:T:UW:w:x:Z:";

// -1 when the letter is not an option, 0 when it takes no argument, 1 when it takes one.
int optionArgumentKind(int letter);

// Scanner state; a fresh one for every run starts at the first argument after
// the program name.
struct OptionScanner {
    int nextIndex = 1;                // index of the next argument to scan
    int bundlePos = 0;                // position inside a bundle of letters; 0 = at a new argument
    const char *argument = nullptr;   // argument of the option just returned
};

// Returns the next option letter; '?' for a letter not in `optionString` or an
// option whose argument is missing (both reported); -1 when the options end
// (at the first argument that is not an option, after "--", or at the end).
// After -1, `nextIndex` is the index of the first file name.
int scanNextOption(OptionScanner &scanner, int argc, char **argv, const char *optionString = kOptionString);

// Where an option comes from: the command line, or a configuration read at a
// nesting depth (a -c given there reads its file one level deeper).
constexpr int kFromCommandLine = -1;

// Applies one option with its argument (null or "" when it has none).
// 0 accepted; nonzero rejected (after its own message; the scan stops).
int setPlayerOption(int letter, const char *argument, int configDepth = kFromCommandLine);

// Stores `value` into *target when lower <= value <= upper; otherwise reports
// "%s must be between %ld and %ld" and returns 1.
int setValueInRange(int32_t *target, long value, long lower, long upper, const char *name);

// Channel-set editing shared by -D and -Q: n in 1..32 adds channel n,
// -32..-1 removes channel -n, 0 empties the set. 1 (with a message) otherwise.
int editChannelSet(uint32_t *set, long n, const char *name);

// Leading-digits conversion (optional blanks and sign, then digits), saturating
// at the 32-bit limits so no text can overflow it.
int32_t parseLeadingInt(const char *text);
