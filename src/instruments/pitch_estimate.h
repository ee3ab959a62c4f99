// Pitch estimation for samples that carry no root key (tracker-module
// samples): a period guess, a spectrum grouped by MIDI note, a triad detector
// and a cepstrum-style search.
#pragma once

#include "instruments/instrument.h"

// Fundamental frequency of the sample in Hz. `chord` (when not null) gets
// 3 * type + root position of a detected triad, or -1.
float estimatePitch(const Sample *sp, int *chord);
// The triads a chord code names: code c is type c / 3 (0 major, 1 minor,
// 2 diminished, 3 fourth) in position c % 3 (which of its notes is the one
// played); the three notes lie these many semitones from the one played.
extern const int kTriadIntervals[4][3][3];
// Root note of a triad among the note energies (129 entries, notes 0..128),
// or -1; `chord` as above.
int detectTriad(const double *noteEnergy, int *chord);
// Frees the transform working storage (end of the player and tests).
void freePitchEstimator();

constexpr int kPitchNotes = 129;

// Working storage, rebuilt when the transform length changes.
struct PitchWork {
    int n = 0;                    // transform length N
    double *input = nullptr;      // N values
    double *magnitude = nullptr;  // N values
    double *cepIn = nullptr;      // N values: log magnitudes
    double *power = nullptr;      // N values
    double *re = nullptr, *im = nullptr;              // transform output, N each
    double *cosTable = nullptr, *sinTable = nullptr;  // N/2 twiddles
    int *binNote = nullptr;       // N/2 entries
    double noteSum[kPitchNotes];
    double noteMax[kPitchNotes];
    double noteScore[kPitchNotes];
};
