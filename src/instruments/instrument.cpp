// Freeing instruments.
#include <cstdlib>

#include "instruments/instrument.h"

void freeInstrument(Instrument *ip) {
    if (!isRealInstrument(ip)) return;
    if (ip->samples) {
        // Only an ownsPcm of exactly 1 frees pcm, and this must precede freeing the array holding
        // those pointers.
        for (int i = 0; i < ip->sampleCount; i++)
            if (ip->samples[i].ownsPcm == 1) free(ip->samples[i].pcm);
        free(ip->samples);
    }
    free(ip);
}
