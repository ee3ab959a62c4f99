// The drum-channel masks of the song being read.
#include "input/drum_channels.h"

#include "input/input_state.h"

DrumChannelSet &songDrums() { return inputState().drums; }

int setSongDrumChannel(int channel, int on) {
    const uint32_t bit = 1u << (channel & 31);
    if (songDrums().fixedDrumChannels & bit) return 0;
    if (on)
        songDrums().drumChannels |= bit;
    else
        songDrums().drumChannels &= ~bit;
    return 1;
}
