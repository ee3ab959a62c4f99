// The Gravis Ultrasound patch loader ("GF1PATCH110" / "GF1PATCH100"): one
// instrument from the single layer of a patch file, every wave a Sample.
#pragma once

#include <cstddef>
#include <cstdint>

#include "instruments/instrument.h"

// Everything a load depends on besides the bytes: the player's output rate and
// control ratio, the envelope settings, and the six effective override values
// (-1 where unset).
struct PatchLoadParams {
    int32_t outputRate;
    int32_t controlRatio;
    bool fastDecay;
    bool antialiasing;
    int32_t releaseOverride;  // ms, 0 = off
    int32_t pan, amp, note, loopStrip, envStrip, tailStrip;
};

// The effective override values for a slot (or none), per kind and slot
// index, with the rate-dependent values taken from the running player.
PatchLoadParams patchLoadParams(const ToneBankEntry *slot, bool isDrum, int slotIndex);

// The envelope rate that moves `level` (0..255) of the envelope over `ms`
// milliseconds (at least 6), one control step at a time; doubled with fast
// decay. Patch release overrides and SoundFont envelopes use it.
int32_t envelopeRateOver(int32_t level, double ms, int32_t outputRate, int32_t controlRatio, bool fastDecay);

// Output rate and control ratio the loader computes for.
int32_t loaderOutputRate();
int32_t loaderControlRatio();

// Builds an instrument from the bytes of a patch file; null after the
// message that says why. `fileName` is used in messages only.
Instrument *parsePatchInstrument(const uint8_t *bytes, size_t size, const char *fileName,
                                 const PatchLoadParams &params);

// Loads a patch file by name through the file search, trying ".pat" when the
// name as given does not open; results are shared through the patch cache.
// `prefix` replaces "Loading instrument" in the first message.
Instrument *loadPatchInstrument(const char *fileName, const ToneBankEntry *slot, bool isDrum, int slotIndex,
                                const char *prefix);

// Longest wave kept: its end and loop end must still fit 20.12 positions.
constexpr int32_t kMaxSampleFrames = (INT32_MAX >> 12) - 1;
// A patch file is read whole; a longer one is read up to here and fails as truncated.
constexpr size_t kMaxPatchFileBytes = 256u << 20;
