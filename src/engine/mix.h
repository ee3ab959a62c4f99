// The mixer: adds one voice's block into the 32-bit mix buffer.
#pragma once

#include <cstdint>

struct EngineParts;
struct Voice;

// Adds n frames of voice v at the start of buffer (two values per frame in
// stereo, one in mono): gains, control steps, ramps, start delay, the fade of
// a dying voice. May free the voice.
void addVoiceToMix(EngineParts &E, int32_t *buffer, Voice *v, int32_t n);
// The same for the calling thread's player.
void addVoiceToMix(int32_t *buffer, Voice *v, int32_t n);
