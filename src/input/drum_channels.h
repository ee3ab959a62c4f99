// The drum-channel masks a song is read and its event array built with. They
// start from the song's SongInfo masks, follow the song's drum-part and
// GS/XG bank changes while the array is built, and are copied back into the
// SongInfo where reading changes them; the engine takes its own play-time
// masks from the SongInfo when it resets its channels.
#pragma once

#include <cstdint>

struct SongDrumChannels {
    uint32_t drumChannelMask = 0;  // bit n set: channel n plays drums
    uint32_t fixedDrumMask = 0;    // bit n set: the song may not change channel n's drum flag
};
// The masks of the song being read.
SongDrumChannels &songDrums();

// Sets or clears a channel's drum flag unless it is fixed; 1 when changed, 0
// for a fixed channel.
int setSongDrumChannel(int channel, int on);

inline bool isSongDrumChannel(int channel) { return ((songDrums().drumChannelMask >> (channel & 31)) & 1u) != 0; }
