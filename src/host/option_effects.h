// The options whose argument is a small language of its own: the -E sequencer
// modes with the -EF effect options, the -O output modes and format
// modifiers, the -i interface options and the -W tracer selection.
#pragma once

#include <cstdint>

// -E: each problem is reported; the result is the number of problems.
int setSequencerModes(const char *modes);
// The text after -EF; 0 accepted, 1 rejected (reported).
int setEffectOption(const char *effect);
// Two characters of a manufacturer ID: "gs" 0x41, "xg" 0x43, "gm" 0x7E (either
// case), or two hexadecimal digits; 0 for anything else.
int32_t parseManufacturerId(const char *text);

// -O: driver letter, then format modifiers applied to its encoding.
int selectOutputMode(const char *text);
// Applies format modifier letters to an encoding word; 0, or 1 with a message.
int applyFormatModifiers(uint32_t *encoding, const char *modifiers);

// -i: interface letter, then interface option letters.
int selectInterface(const char *text);

// -W: tracer letter and its open options, or R and a WRD reader option.
int selectWrdTracer(const char *text);
