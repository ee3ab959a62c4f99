// The event dispatcher: every event of a song's event array goes through here.
#pragma once

#include <cstdint>

#include "input/seq_event.h"

// What plays the events the dispatcher applies: it renders the frames up to
// an event's time (0, or the command that ends or redirects the song), tells
// the play time after a seek inside a render, and ends the song at ME_EOT.
// The play driver passes its own. A null entry leaves its step out: the
// position simply moves to the event's time, nothing is reported, the song
// ends with CMD_SONG_END.
struct EventPlayer {
    int32_t (*renderFrames)(int32_t frames);
    void (*reportPlayTime)(int32_t sample);
    int32_t (*playEnd)();
};

// Renders up to the event's time (player.renderFrames), then applies the
// event. 0, or the non-zero render result that ends or redirects the song, or
// for ME_EOT the end-of-song result.
int32_t dispatchEvent(const SeqEvent *e, const EventPlayer &player);
