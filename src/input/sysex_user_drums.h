// SC-88 user drum sets: drum instruments copied into drum set 64 + map by
// system-exclusive messages while a song is read.
#pragma once

// Loads drum instrument (sourceSet, sourceNote) and makes it the instrument
// of slot targetNote of user drum set 64 + map (created when absent). A
// source set that does not exist or cannot serve the note gives drum set 0's
// instrument for it.
void copy_user_drum(int sourceSet, int sourceNote, int map, int targetNote);
