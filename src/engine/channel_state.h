// The channel record: the state of the 32 MIDI channels (two ports of 16)
// as the voices read it, the drum-note records, the data-entry parameter
// indexes, and the queries and small updates that read nothing but the
// record: the portamento controls, the NRPN vibrato, the sounding note and
// the view the voice code takes of a channel. The channel code (channel.h)
// changes the record on events; the voice code reads it.
#pragma once

#include <cstdint>

#include "engine/engine_records.h"
#include "engine/engine_state.h"
#include "engine/modulation.h"
#include "instruments/instrument.h"

// The channel's portamento interval and step from its controls; a channel
// whose portamento is off or has no time stops (stopPortamento).
void updatePortamento(int ch);
// portaInterval 0 and no last note; gliding voices are the live path's.
void stopPortamento(int ch);

// The channel's NRPN vibrato (rate and depth) replaces the samples' own:
// NRPN vibrato is switched on and both a rate and a depth are set.
bool vibratoOverrideActive(int ch);

// What the pitch and gain code reads of v's channel; the channel's cached
// bend ratio is computed first when it is needed.
VoiceChannelView channelViewOf(const Voice &v);
// The pitch (recomputePitch) and the gain (updateVoiceGain) of v with its
// channel's view.
void refreshVoicePitch(Voice *v);
void refreshVoiceGain(Voice *v);

// Sounding note of an event: drums as given, melodic with the key shifts (wrapping).
int soundingNote(int ch, int data1);
