// The main sequence of one run: settings, configuration, options, play list.
#pragma once

// Runs the player with a conventional argument vector; 0 when the play list
// ran, a small positive number when start-up failed.
int runMainSequence(int argc, char **argv);
