// The player's current drum-channel masks, which every song reading and the
// event array build change, and their setter. They belong with the channel
// state of the engine; they are defined here until the engine's own take
// their place.
#pragma once

#include <cstdint>

extern uint32_t drumChannelMask;  // bit n set: channel n plays drums
extern uint32_t fixedDrumMask;    // bit n set: events may not change channel n's drum flag

// Sets or clears a channel's drum flag unless it is fixed; 1 when changed, 0
// for a fixed channel.
int setDrumChannel(int channel, int on);

inline bool isDrumChannel(int channel) { return ((drumChannelMask >> (channel & 31)) & 1u) != 0; }
