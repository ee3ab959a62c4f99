// Reading one song file into a playable event array.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

struct UrlStream;

// Reads the song on `stream` (opened by the caller, who also closes it) and
// returns its event array (malloc'd; stamps in output samples, ending with
// ME_EOT), or null when the file could not be read. `fileName` names the
// song's SongInfo record.
SeqEvent *read_song(UrlStream *stream, int32_t *eventCount, int32_t *lengthSamples, const char *fileName);

// Readers of the song kinds and of the WRD scripts that live in subsystems
// above song input (tracker modules, WRD), assigned at start-up by the
// wiring; a null entry means the kind cannot be read in this build.
struct SongReaderHooks {
    // Tracker-module kind of a file name: 0 for none, else the SongInfo kind code.
    int (*moduleKind)(const char *fileName);
    // Collects a module's events from a seekable stream; 0 on success, 1 when
    // the library does not read it as a module, 2 when it is a module that
    // cannot be played (reported).
    int (*importModule)(UrlStream *stream, int kind);
    // Reads the WRD script that belongs to the song; the WRD state (0 or 1).
    int (*readWrdScript)(const char *songFileName);
};
// The calling thread's player's readers.
SongReaderHooks &songReaderHooks();
