// The drum-channel masks of the song being read.
#include "input/drum_channels.h"

#include "input/input_state.h"

SongDrumChannels &songDrums() { return inputState().drums; }

int setSongDrumChannel(int channel, int on) {
    const uint32_t bit = 1u << (channel & 31);
    if (songDrums().fixedDrumMask & bit) return 0;
    if (on)
        songDrums().drumChannelMask |= bit;
    else
        songDrums().drumChannelMask &= ~bit;
    return 1;
}
