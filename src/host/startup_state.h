// What one run's start-up remembers between the configuration reading, the
// option scan and the checks that follow: the state is fresh for every run.
#pragma once

#include <string>
#include <vector>

struct StartupState {
    // At least one configuration file or string was read without error.
    bool configurationFound = false;
    // A -L option was given (the late configuration then tries kestrune.cfg on the path).
    bool searchDirGiven = false;
    // -h wrote the help text: the run ends with result 0 at the next check.
    bool helpRequested = false;
    // -x texts, escapes decoded, read after the option scan in the order given.
    std::vector<std::string> lateConfigTexts;
    // The -B fragment size exponent set aside for a run whose driver takes no
    // fragment settings (it renders with the default), put back when the run
    // ends; -1 when nothing was set aside.
    int32_t setAsideFragmentBits = -1;
};

// The calling thread's player's start-up state.
StartupState &startupState();

// Starts a run's start-up state afresh.
void resetStartupState();
