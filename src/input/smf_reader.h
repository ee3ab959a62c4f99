// The Standard MIDI File reader: header and track chunks, variable-length
// quantities, running status, ports, meta events and karaoke files.
#pragma once

#include <cstdint>

class ByteReader;

// What one read of a file needs beyond the collector.
struct SmfReadState {
    const char *fileName = "";
    int32_t format = 0;
    bool karaokeTitlePresent = false;
    int firstTrackKaraoke = 0;  // 1 marker seen in the first track, 2 its lyrics began
};

// Reads the rest of an SMF after its "MThd" tag; 0 on success, 1 on failure.
// A damaged track ends the reading of tracks, and the song keeps what was
// collected.
int read_smf(ByteReader &in, const char *fileName);
// 0 at the end-of-track event, -1 on a read error (or when the collector is
// full), -2 when the chunk is not a track chunk.
int read_track_chunk(ByteReader &in, int32_t trackNumber, int32_t fromStart);
// A variable-length quantity: >= 0, -1 at the end of the data, -2 when malformed.
int32_t read_varlen(ByteReader &in);

// In place: drops leading blanks, turns tab, CR and LF into blanks, collapses
// runs of blanks and drops one trailing blank. Returns `text`.
char *normalize_blanks(char *text);
// `old`, one blank and `addition` in a new allocation (`old` is freed); a null
// `old` gives a copy of `addition`; an empty addition leaves `old` as it is.
char *join_text(char *old, const char *addition);
