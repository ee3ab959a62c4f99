// The texts that text events point to, by 16-bit index. Each entry is the
// owning event's ME_ code followed by the text; index 0 is the empty text.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

constexpr int32_t MAX_EVENT_TEXTS = 32766;

// Stores `text` (converted to the output text code when `convert` is set) and
// fills `out` with stamp 0, `code`, chan 0 and the entry's index in
// data1 (low byte) and data2 (high byte). Returns the stored entry, whose
// first byte the caller may still change, or null when the table is full
// (`out` then gets index 0).
char *add_event_text(int code, const char *text, SeqEvent *out, int convert);
// The same for 64 bytes stored as 128 upper-case hexadecimal digits.
char *add_event_hex(int code, const uint8_t *bytes, SeqEvent *out);
// The entry of `index` (code byte first), "" for index 0, null for an index
// outside the table or when no song's texts are kept. The host interface
// finds lyrics through this once a song has been started.
const char *event_text(int32_t index);
// Turns the collected texts into the song's text array; false (and no texts
// kept) when that fails. A table without texts keeps nothing.
bool finish_event_texts();
// Entries collected so far, the empty entry included.
int32_t event_text_count();
// Frees the text array and empties the table (start of a song, failed reads).
void reset_event_texts();
