// The engine's fixed tables: note frequencies, pitch-offset ratios, the sine
// used by vibrato and tremolo, the envelope curves and the controller time
// factors. Built from exact literals, so every build computes the same audio.
#pragma once

#include <cstdint>

#include "common/int_convert.h"
#include "input/seq_event.h"

// Note frequency table F in milli-Hz (built in, or what -Z loaded).
const int32_t *noteFrequencyTable();
inline int32_t noteFrequency(int note) { return noteFrequencyTable()[note & 0x7F]; }
// The built-in table, whatever -Z loaded.
int32_t builtinNoteFrequency(int note);

// Frequency ratio of a pitch offset t in 1/8192 semitone.
double pitchRatio(int32_t t);
// The two parts of a ratio: 2^(i/12) (i = 0..127) and 2^(i/3072) (i = 0..255).
double bendCoarse(int i);
double bendFine(int i);

// Sine of a phase with 1024 units per cycle.
double sineLookup(int32_t phase);

// Envelope curves indexed by envLevel >> 23 (0..127).
const double *attackCurve();
// The curve of the compatibility mode in force: GS and XG modules use a
// steeper one than plain and GM playback.
const double *envelopeCurve();

// 2^((v - 64)/16) and 2^(v/2048), v = 0..127, rounded to five decimals.
double timeFactor(int v);
double fineTimeFactor(int v);

