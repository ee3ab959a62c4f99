// The cache prescan: a song's events walked before it plays, with the voice
// code choosing and starting every note as it will at play time, to count how
// long each (key, sample) pair sounds; nothing is rendered or reported.
#include "engine/cache_internal.h"
#include "engine/channel.h"
#include "engine/engine_parts.h"
#include "engine/engine_state.h"
#include "engine/voice.h"
#include "input/compat_mode.h"

namespace {

// prescanning is set for the walk and cleared however it ends (an
// allocation failure ends the run from inside it).
struct PrescanFlag {
    PrescanFlag() { engineParts().engineState.prescanning = true; }
    ~PrescanFlag() { engineParts().engineState.prescanning = false; }
    PrescanFlag(const PrescanFlag &) = delete;
    PrescanFlag &operator=(const PrescanFlag &) = delete;
};

// Every voice of the note is started, counted and set free again, so the
// prescan never holds more than one note's voices.
void countNote(const SeqEvent *e, int32_t t) {
    EngineParts &E = engineParts();
    const ChannelState &c = E.channelStates[e->chan & 31];
    // A gliding note changes pitch while it sounds: it is not counted.
    if (c.portamentoOn != 0 && (c.portaTimeMsb != 0 || c.portaTimeLsb != 0)) return;
    int slots[kMaxNoteVoices];
    const int count = selectNoteVoices(e, slots);
    for (int i = 0; i < count; i++) {
        const int slot = slots[i];
        if (startNoteVoice(e, slot, 0, count - 1 - i)) referOn(slot, t);
        if (E.voices[slot].state != VS_FREE) freeVoice(slot);
    }
}

}  // namespace

void cachePrescan(const SeqEvent *events) {
    PrescanFlag flag;
    select_compat_mode(0);
    resetAllChannels(0);
    cacheReset();
    if (!events) return;
    for (const SeqEvent *e = events;; e++) {
        const int32_t t = e->stamp;
        const int ch = e->chan & 31;
        ChannelState &c = engineParts().channelStates[ch];
        switch (e->code) {
        case ME_NOTEON:
            countNote(e, t);
            break;
        case ME_NOTEOFF:
            referOff(ch, soundingNote(ch, e->data1), t);
            break;
        case ME_PROGRAM:
            programChange(ch, e->data1);
            break;
        // The wheel stops the counting of the channel's notes but is not
        // applied: later notes count as unbent, which most of them are.
        case ME_PITCHWHEEL:
        case ME_ALL_SOUNDS_OFF:
        case ME_ALL_NOTES_OFF:
        case ME_MONO:
        case ME_POLY:
            referOffAll(ch, t);
            break;
        case ME_RESET_CONTROLLERS:
            resetChannelControls(ch);
            referOffAll(ch, t);
            break;
        case ME_TONE_BANK_MSB:
            c.bankSelMsb = static_cast<int8_t>(e->data1);
            break;
        case ME_TONE_BANK_LSB:
            c.bankSelLsb = static_cast<int8_t>(e->data1);
            break;
        case ME_PORTAMENTO_TIME_MSB:
            c.portaTimeMsb = e->data1;
            break;
        case ME_PORTAMENTO_TIME_LSB:
            c.portaTimeLsb = e->data1;
            break;
        case ME_PORTAMENTO:
            c.portamentoOn = e->data1 >= 64 ? 1 : 0;
            break;
        case ME_DRUMPART:
            if (setDrumChannel(ch, e->data1) == 1) programChange(ch, c.programNumber);
            break;
        case ME_KEYSHIFT:
            referOffAll(ch, t);
            c.transpose = static_cast<int8_t>(e->data1 - 64);
            break;
        case ME_RESET:
            select_compat_mode(e->data1);
            resetAllChannels(0);
            break;
        case ME_EOT:
            for (int k = 0; k < 32; k++) referOffAll(k, t);
            buildCache();
            return;
        default:
            break;
        }
    }
}
