// The text-code part of a player: the output codes resolved from its -t
// setting, kept from the first conversion that needs them for as long as the
// player lives.
#pragma once

#include "core/player_parts.h"
#include "textcode/text_code.h"

struct TextCodeState {
    bool resolved = false;
    ResolvedTextCode codes{"SJIS", "SJISK"};
};

// The calling thread's player's part.
inline TextCodeState &textCodeState() { return *currentPlayer().textcode; }
