// State shared between the exported functions and the host control interface:
// the one-slot command mailbox, the host callbacks and the message switches.
#pragma once

#include <atomic>
#include <cstdint>

#include "kestrune.h"

namespace host {

// Takes the pending command (0 when none) and its raw value.
int32_t takeMailbox(int32_t *value);
// Posts a command as kestruneControl does.
void postMailbox(int32_t command, int32_t value);
// Clears the mailbox (tests).
void clearMailbox();

bool messageSwitchOn(int32_t number);
KestruneOnMessage messageCallback();

// True on the play thread.
bool onPlayThread();

// The main sequence of a run: argument count and vector -> result.
using MainSequence = int (*)(int argc, char **argv);
void setMainSequence(MainSequence fn);

// Splits a command line into a null-terminated vector of malloc'd strings;
// *count gets the number of arguments. Returns null when there is none.
char **splitCommandLine(const char *line, int *count);
void freeArgv(char **argv);

}  // namespace host
