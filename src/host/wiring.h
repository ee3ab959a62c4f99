// The one place where the player's subsystems are connected: every service
// table entry and hook is installed here, in a visible order, when the library
// is loaded. Nothing installs itself from a static initialiser, so link order
// never decides what a run can do.
#pragma once

#include <string>
#include <vector>

// Installs every service and hook this build provides. Safe to call again:
// tests that replace an entry call it to put the real one back.
void installServices();

// One entry of a service table or a hook, as the wiring check sees it.
struct WiringEntry {
    std::string name;
    bool filled;
    bool provided;  // false: the subsystem is not part of this build yet
};

// Every entry of every service table and every hook, in declaration order.
std::vector<WiringEntry> wiringEntries();
