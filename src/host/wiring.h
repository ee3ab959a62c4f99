// The one place where the player's subsystems are connected: the current
// control interface, the stream modules and every hook through which a lower
// layer calls up are assigned here by name, in a visible order, when the
// library is loaded. Nothing installs itself from a static initialiser, so
// link order never decides what a run can do.
#pragma once

#include <string>
#include <vector>

struct Player;

// Wires a new player: its own control interface record and the hooks kept
// in its parts. Every Player is wired when it is made.
void wirePlayer(Player &player);

// Makes the default player (once) and installs every hook this build provides. Safe to call again:
// tests that replace an entry call it to put the real one back.
void installServices();

// One hook (a table entry or a loose one), as the wiring check sees it.
struct WiringEntry {
    std::string name;
    bool filled;
    bool provided;  // false: the subsystem is not part of this build yet
};

// Every hook, in declaration order.
std::vector<WiringEntry> wiringEntries();
