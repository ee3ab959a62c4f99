// The drum-channel masks a song is read and its event array built with. They
// start from the song's SongInfo masks, follow the song's drum-part and
// GS/XG bank changes while the array is built, and are copied back into the
// SongInfo where reading changes them; the engine takes its own play-time
// masks from the SongInfo when it resets its channels.
#pragma once

#include <cstdint>

#include "core/drum_channel_set.h"

// The masks of the song being read.
DrumChannelSet &songDrums();

// Sets or clears a channel's drum flag unless it is fixed; 1 when changed, 0
// for a fixed channel.
int setSongDrumChannel(int channel, int on);

inline bool isSongDrumChannel(int channel) { return songDrums().isDrum(channel); }
