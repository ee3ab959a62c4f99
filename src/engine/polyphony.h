// Polyphony control: the voice limit raised and lowered while a song plays
// (by player commands, and by the automatic reduction that watches how full
// the audio queue is), with the voice table compacted below a lowered limit.
#pragma once

#include <cstdint>

#include "engine/engine_records.h"

// The voice limit always stays within these bounds.
constexpr int32_t kMinVoiceLimit = 1;
constexpr int32_t kMaxVoiceLimit = 256;

// Raises the limit by up to n slots (at most 256); EV_VOICE_LIMIT when n > 0.
void addVoices(int32_t n);
// Lowers the limit by up to n slots (not below 1), moving the voices of the
// slots left out into free slots below the new limit, or in place of the
// quietest voice that is not held on; EV_VOICE_LIMIT when n > 0.
void removeVoices(int32_t n);
// The automatic reduction's version: cuts only released voices that are not
// fixed-note drums, stops when no voice may go, sends no event.
void shrinkVoices(int32_t n);
// save = 1 keeps the current limit as the one to come back to (the voice
// limit setting, so that it lasts into the next run like a -p value); save = 0
// brings the limit back to it.
void restoreVoiceLimit(int32_t save);
// The automatic reduction, after each full block has been rendered and before
// it is queued: steals voices and lowers the limit when the device's queue
// runs low, raises it again when the queue recovers.
void reduceForQueue();
// Before every song: the reduction's statistics back to their initial values
// and the saved voice limit restored.
void resetPolyphonyForSong();
