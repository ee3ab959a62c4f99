// Controller numbers and system-exclusive messages found while a song is read.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

class ByteReader;

// Fills `out` for a controller that has an event type (code, chan = channel,
// data1 = value limited to 127, data2 = 0); 0 for one that has none.
int controller_event(int channel, int controller, int value, SeqEvent *out);
// Collects the controller's event at `tick`, or reports a controller without one.
void collect_controller(int32_t tick, int channel, int controller, int value);

// Reads the `length` bytes of a system-exclusive message (status 0xF0) and
// interprets them (collect_sysex), or skips them (status 0xF7, the
// continuation or escape form). 0, or -1 when the bytes could not all be read.
int read_sysex(int32_t tick, int status, int32_t length, ByteReader &in);

// The entry point for one whole message: `bytes` are the `length` bytes that
// followed 0xF0 (normally ending with 0xF7). Every event the message makes
// is collected at `tick` (channels take the collector's current port where
// the message names a part); messages that set the GS effect records or a
// user drum set do that instead. Returns the number of events collected.
// Anything unknown, short or corrupt is ignored; nothing is read outside
// the message.
int collect_sysex(int32_t tick, const uint8_t *bytes, int32_t length);

// The two halves of collect_sysex. The event a message makes by itself
// (resets, master volume, drum part, key shift, display texts; the GS chorus
// parameters); 1 when `out` was filled (its stamp is 0).
int sysex_single_event(const uint8_t *bytes, int32_t length, SeqEvent *out);
// The events a message collects itself at `tick` (XG part parameters, GS
// part parameters and NRPN sequences, drum setup; the GS reverb and delay
// parameters); their number.
int sysex_events(const uint8_t *bytes, int32_t length, int32_t tick);

// 65535 for v >= 127, otherwise v * 65535 / 127 truncated.
uint16_t scale_volume_7to16(int v);
