// The voice record: one sounding region of a note, with its position, pitch,
// envelope, modulation and gain state, and the slot states.
#pragma once

#include <cstdint>

#include "instruments/instrument.h"

struct CacheEntry;

enum { VS_FREE = 1, VS_ON = 2, VS_HELD = 4, VS_RELEASED = 8, VS_DYING = 16 };

struct Voice {
    uint8_t state;
    uint8_t channel;
    uint8_t key;
    uint8_t velocity;
    int32_t pairId;
    Sample *region;
    int32_t basePitch;  // milli-Hz before bend, tuning and portamento
    int32_t pitch;      // milli-Hz
    int32_t position;   // 20.12
    int32_t step;       // 20.12; negative while a ping-pong loop runs backward
    int32_t envLevel, envTarget, envDelta;
    int32_t tremSweepStep, tremSweepPos, tremPhase, tremPhaseStep;
    int32_t vibSweepStep, vibSweepPos;
    int32_t leftGain, rightGain;  // 0..8191
    int32_t prevLeftGain, prevRightGain, leftRampRest, rightRampRest, leftRampStep, rightRampStep;
    double leftAmp, rightAmp;
    double tremGain;
    int32_t vibStepCache[32];
    int32_t vibDelay;
    int32_t vibPhase;
    int32_t vibIntervalBase;
    int32_t vibInterval;
    int32_t vibDepth;
    int32_t vibCounter;
    int32_t envStage;
    int32_t controlCounter;
    int32_t panPosition;
    int32_t panMode;  // 0 stereo, 1 hard left, 2 hard right, 3 centre
    int32_t modDepth;
    int32_t portaInterval;
    int32_t portaCounter;
    int32_t portaStep;
    int32_t portaOffset;
    int32_t startDelay;
    int32_t endTime;  // -1 none; 1 free after this block; else the time a held voice is released
    CacheEntry *cacheEntry;
    uint8_t partner;
};
