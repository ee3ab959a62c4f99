// A song's loop points, as game music marks them: controller 111 (the loop
// starts at its last occurrence and ends at the song's end) or the marker meta
// events "loopStart" and "loopEnd". Readers note what they meet in ticks; the
// event array turns the chosen loop into output samples.
#pragma once

#include <cstdint>

// What the readers met in one song, in ticks (-1 = not met).
struct LoopMarks {
    int32_t controllerTick = -1;   // the last controller 111, on any channel
    int32_t controllerCount = 0;
    int32_t startMarkerTick = -1;  // the first "loopStart" marker
    int32_t endMarkerTick = -1;    // the first "loopEnd" marker
    int32_t startMarkerCount = 0;
    int32_t endMarkerCount = 0;
};

// Where a song's loop came from.
enum LoopSource { LOOP_NONE = 0, LOOP_CONTROLLER = 1, LOOP_MARKERS = 2 };

// A song's loop. After reading only the ticks are set; the event array fills
// the samples, in output samples at the rate the array was built for (the same
// unit as the array's stamps and the song length). With no loop, source is
// LOOP_NONE and every position is -1.
struct SongLoop {
    int32_t source;
    int32_t startTick;
    int32_t endTick;      // -1: the song's end
    int32_t startSample;
    int32_t endSample;    // may lie past the song's end when a loopEnd marker does
};

constexpr SongLoop kNoLoop = {LOOP_NONE, -1, -1, -1, -1};

// The marks of the song being read; start_collection clears them.
LoopMarks &loopMarks();
void reset_loop_marks();
// A controller 111 at `tick`. It is no event: playback does not see it.
void note_loop_controller(int32_t tick);
// A marker meta event's text (up to `length` bytes, or its first zero byte);
// "loopStart" and "loopEnd" in any letter case, blanks around them ignored.
void note_loop_marker(int32_t tick, const uint8_t *text, int32_t length);

// The loop the marks give, in ticks (samples still -1). Markers win over
// controller 111. Markers that do not make a loop (a loopEnd without a
// loopStart, or at or before it) are reported at the verbose level and leave
// controller 111, if the song has one, to decide.
SongLoop choose_loop(const LoopMarks &marks);
// Drops a loop whose sample positions give it no length (reported verbosely).
void check_loop_length(SongLoop *loop);
