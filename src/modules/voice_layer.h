// The voice layer: turns the module player's voice operations (start a
// sample, stop, volume, period, panning, tempo) into collected MIDI events,
// one player voice per channel and one event tick per player tick.
#pragma once

#include <cstdint>

constexpr int kModuleVoices = 32;

// Amiga periods: period P plays a sample whose middle C is 8363 Hz at
// 14317456 / P Hz. The player hands over frequencies; this turns them back.
constexpr uint32_t kAmigaPeriodClock = 14317456;
// Periods the voice layer plays; a voice outside them is only stopped.
constexpr int32_t kLowestVoicePeriod = 14;
constexpr int32_t kHighestVoicePeriod = 50000;
// The note at which a special patch plays its sample at its recorded rate (period 1712).
constexpr int kModuleRootNote = 36;
constexpr int32_t kModuleDivision = 24;  // event ticks per quarter note
// The all-notes-off comes this many ticks after the tick the player ended in.
constexpr int32_t kModuleEndingTicks = 100;

struct ModuleVoiceState {
    int32_t patch;     // special-patch number last sent with ME_SET_PATCH; -1 none
    int32_t note;      // the sounding MIDI note; -1 silent
    int32_t noteTick;  // tick of the last note on
    int32_t period;    // last period received
    int32_t wheel;     // last pitch-wheel value sent
    int32_t pan;       // last panning received, player units
    int32_t volume;    // last expression sent
    uint32_t soundingNotes[4];  // notes switched on and not yet off; bit n&31 of word n>>5
};

struct ModuleVoiceLayer {
    ModuleVoiceState voices[kModuleVoices];
    int32_t currentTick;
};
// The calling thread's player's voice layer.
ModuleVoiceLayer &moduleVoiceLayer();

// The note of period P (0..119) and in *fine the distance above it in 1/8192
// semitone; -1 (with "BAD period") outside 14..13696.
int period_to_note(int32_t period, int32_t *fine);
// The period of MIDI note n, 0..119.
int32_t modulePeriodOfNote(int note);

void voice_start_playing();
void voice_end_playing();
void voice_tick_done();
void voice_new_tempo(int32_t bpm, int32_t speed);

// Voice numbers of 32 and above are ignored by all of these.
void layer_start_sample(int voice, int patch, uint32_t startFrame);
void layer_stop(int voice);
bool layer_is_stopped(int voice);
void layer_set_volume(int voice, uint32_t volume);  // 256 = full
void layer_set_period(int voice, int32_t period);
void layer_set_panning(int voice, uint32_t panning);  // 0..255 left to right, 512 surround
