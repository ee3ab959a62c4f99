// The host control interface ('D'): host commands become player commands and
// control events become host messages.
#pragma once

#include <cstdint>

#include "core/control.h"

// Null-terminated list of the available interfaces (the -i letters choose
// among them); the library starts with the first.
extern const ControlInterface *const ctl_list[];
const ControlInterface *hostControlInterface();

// Forgets the last-sent time (tests only; a run never resets it).
void ctlResetHostState();
