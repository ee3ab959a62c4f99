// The effects: the reverb network and the output stage that the audio feed
// applies to every block before conversion (whole-output reverb,
// output delay, noise shaping for 8-bit output). All of it runs on the play
// thread, on fixed-size state: nothing here allocates.
#pragma once

#include <cstdint>

// ---- reverb ----------------------------------------------------------------

// The largest chunk the reverb takes at once: 4096 stereo frames.
constexpr int32_t kReverbMaxValues = 8192;
// The send level of the whole-output reverb in mode 2: the level a channel
// has when the song sets none.
constexpr int32_t kGlobalReverbLevel = 40;

// Clears the lines, accumulators and filters and sizes the lines for a rate
// (limited to 4000..65000 Hz).
void reverbReset(int32_t rate);
// Adds count values (two per stereo frame) to the dry sum and, scaled by the
// send level 0..127, to the send sum.
void reverbFeed(const int32_t *buffer, int32_t count, int32_t level);
// Runs the stereo network over count interleaved values and overwrites the
// buffer with the wet signal plus 0.55 of the dry sum; empties both sums.
void reverbProcess(int32_t *buffer, int32_t count);
// The mono form, in place: the buffer is its own input; the sums are untouched.
void reverbProcessMono(int32_t *buffer, int32_t count);

struct ReverbLineLengths {
    int32_t a, b, c, d;
};
ReverbLineLengths reverbLineLengths();

// ---- output stage ------------------------------------------------------------

// The whole output stage on one chunk of frames. The buffer must hold a full
// block (the play driver's block size) even when frames is smaller.
void applyOutputEffects(int32_t *buffer, int32_t frames);
// Resets the reverb for the output rate, clears the output delay's history
// and every noise-shaping error.
void resetOutputEffects();

// -EFdelay: delays the left channel, the right one, or rotates the delay
// between them. A null buffer clears the history.
void outputDelay(int32_t *buffer, int32_t frames);
// -EFns: error feedback of degree 1..4 around the 8-bit quantiser.
void noiseShape(int32_t *buffer, int32_t frames);
void clearNoiseShaping();

// The rotation of the output delay starts over, as in a freshly loaded
// library (it is never reset while the library runs; tests use this).
void resetOutputDelayRotation();

