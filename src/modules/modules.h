// Tracker modules (MOD, S3M, XM, IT and the other formats libmikmod reads)
// as songs: the file-kind test, the import into collected events and special
// patches, and the writer of the 'm' output that saves them as MIDI files.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

struct UrlStream;

// Module kinds recorded in SongInfo::kindCode.
constexpr int kModuleKindMod = 701;    // ".mod"
constexpr int kModuleKindOther = 705;  // every other module extension

// The module kind a file name marks: 701, 705, or 0 for no module. The
// extension counts in any letter case, and also when followed by ".gz".
int module_kind(const char *fileName);

// Reads the module on `stream` (which can seek) into the event collector and
// the special-patch slots; 0 on success, 1 when the library could not load it
// (nothing collected, no message), 2 when it holds what its player would read
// out of bounds with (nothing collected, reported).
int import_module(UrlStream *stream, int kind);

// Writes the finished event array of a module song as a Standard MIDI File
// and its sample map; the song result (CMD_SONG_END).
int32_t write_module_as_midi(const SeqEvent *events, int32_t length);

