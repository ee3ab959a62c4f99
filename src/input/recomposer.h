// The Recomposer file reader: "RCM-PC98V2.0" files with 4-byte events (.rcp,
// .r36) and "RCP3.0" files with 6-byte events (.g18, .g36), read into events.
#pragma once

#include <cstddef>
#include <cstdint>

struct UrlStream;

// Song kind codes of the four Recomposer file kinds.
enum {
    SONG_KIND_RCP = 202,
    SONG_KIND_R36 = 203,
    SONG_KIND_G18 = 204,
    SONG_KIND_G36 = 205,
};

// Reads a Recomposer file whose first four bytes ("RCM-" or "COME") were
// already taken from `stream`; 0 on success, 1 on failure.
int read_recomposer(UrlStream *stream, const uint8_t *firstFour, const char *fileName);

// Expands an exclusive message template in place: 0x80, 0x81 and 0x82 become
// a, b and the channel, 0x83 starts a Roland checksum and 0x84 writes it. The
// template ends at its first 0xF7 or after `size` - 1 bytes; the result ends
// with 0xF7. Returns the result's length, the 0xF7 included.
int build_exclusive(uint8_t *buffer, size_t size, int channel, int a, int b);

// The name of an event command in trace lines and messages.
const char *rcp_command_name(int code);
