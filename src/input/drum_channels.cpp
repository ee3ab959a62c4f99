// The current drum-channel masks.
#include "input/drum_channels.h"

uint32_t drumChannelMask = 0;
uint32_t fixedDrumMask = 0;

int setDrumChannel(int channel, int on) {
    const uint32_t bit = 1u << (channel & 31);
    if (fixedDrumMask & bit) return 0;
    if (on)
        drumChannelMask |= bit;
    else
        drumChannelMask &= ~bit;
    return 1;
}
