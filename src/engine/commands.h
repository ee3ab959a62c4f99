// Player commands: what each host command (a CMD_ code with its value, seconds
// already turned into samples) does to the playing song. The main poll runs
// before every rendered block; the early poll while a song loads and while
// the audio queue drains.
#pragma once

#include <cstdint>

#include "engine/engine_records.h"

struct OutputDriver;

// How far a host may move the key and the tempo: the key offset within
// -kMaxKeyOffset..kMaxKeyOffset semitones (the reach of a key-shift event),
// the tempo ratio within 1/16..16.
constexpr int32_t kMaxKeyOffset = 64;
constexpr double kMinTimeRatio = 1.0 / 16;
constexpr double kMaxTimeRatio = 16.0;
// The amplification range in percent.
constexpr int32_t kMaxAmplification = 800;

// The main poll: reads and acts on every pending command (and waits while the
// song is paused). 0 to go on; CMD_SEEK_TO when the position was moved; any
// other code ends or redirects the song.
int32_t pollPlayerCommands();
// The early poll: one command, with the reduced reactions of a song that is
// not rendering (volume, pause, rate and output changes, resync). The code
// read, CMD_RELOAD after a rate or output change, or 0.
int32_t pollPlayerCommandsEarly();

// Changes the output rate: 1 when it is the rate already, 0 when changed
// (queue set up again, instruments freed; with keepPosition the song resumes
// at the heard position), -1 when the rate is out of range or the driver
// refused it.
int32_t changeRate(int32_t rate, int32_t keepPosition);

// A driver to switch to at the next CMD_OUTPUT_SWITCH (null: none). It must
// be open; the current driver stays open for whoever opened it.
void setPendingOutputDriver(OutputDriver *driver);
OutputDriver *pendingOutputDriver();
// Makes the pending driver the current one. mode 0: the song resumes at the
// heard position; 1: from the start; 2: also without setting the queue up.
void outputChanged(int32_t mode);

constexpr uint32_t kPausePollMs = 300;

