// The main sequence of one run: settings, configuration, options, play list.
#pragma once

#include "core/break_count.h"

// Runs the player with a conventional argument vector. 0 when the play list
// ran (or the banner or help was shown); 1 usage or configuration failure, or
// the WRD tracer could not be opened; 2 the output could not be opened or a
// song's output failed while writing; 3 the
// control interface could not be opened; 10 the run ran out of memory. Never
// throws.
int runMainSequence(int argc, char **argv);


// What a run does between opening its output and its first song: the control
// ratio, the SoundFonts, the audio feed, the cache, the default instrument.
void prepareForSongs();
// The end of every run that got past the checks: what the run loaded is freed.
void freeRunData();
