// Which of the 32 channels play drums, and which of them keep their drum
// flag whatever a song asks: one bit per channel in each mask.
#pragma once

#include <cstdint>

struct DrumChannelSet {
    uint32_t drumChannels;       // bit n set: channel n plays drums
    uint32_t fixedDrumChannels;  // bit n set: a song may not change channel n's drum flag

    bool isDrum(int channel) const { return ((drumChannels >> (channel & 31)) & 1u) != 0; }
    bool isFixed(int channel) const { return ((fixedDrumChannels >> (channel & 31)) & 1u) != 0; }
};
