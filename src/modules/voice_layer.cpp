// The voice layer of module import: per-voice state and the events that the
// player's voice operations become.
#include "modules/voice_layer.h"

#include "common/message.h"
#include "input/event_list.h"
#include "input/song_info.h"
#include "modules/module_state.h"

// Turns the operations of a module player into collected MIDI events, with voice v sounding on
// channel v and stamps taken from a shared tick counter. voice_start_playing must run first: it
// resets the voices and sends the channel set-up at tick 0. After that, voice_tick_done advances
// the stamp that later events receive. Each voice remembers what it last sent or received, so
// repeated values produce no event. A period has to be set before a sample starts, because the
// start derives its note and pitch wheel from the stored period.
ModuleVoiceLayer &moduleVoiceLayer() { return moduleState().voiceLayer; }

namespace {

// Amiga periods of MIDI notes 0..119, strictly falling. Each octave is about
// half the one below, but the values are the trackers' own rounded table, not
// a formula.
const int32_t kPeriods[120] = {
    13696, 12928, 12192, 11520, 10848, 10240, 9664, 9120, 8608, 8096, 7680, 7248,
    6848,  6464,  6096,  5760,  5424,  5120,  4832, 4560, 4304, 4048, 3840, 3624,
    3424,  3232,  3048,  2880,  2712,  2560,  2416, 2280, 2152, 2024, 1920, 1812,
    1712,  1616,  1524,  1440,  1356,  1280,  1208, 1140, 1076, 1016, 960,  906,
    856,   808,   762,   720,   678,   640,   604,  570,  538,  508,  480,  453,
    428,   404,   381,   360,   339,   320,   302,  285,  269,  254,  240,  226,
    214,   202,   190,   180,   170,   160,   151,  143,  135,  127,  120,  113,
    107,   101,   95,    90,    85,    80,    75,   71,   67,   63,   60,   56,
    53,    50,    47,    45,    42,    40,    37,   35,   33,   31,   30,   28,
    27,    25,    24,    22,    21,    20,    19,   18,   17,   16,   15,   14,
};
constexpr int kPeriodCount = 120;
constexpr int32_t kWheelCentre = 8192;
// The set-up gives every channel a bend range of 128 semitones: 64 wheel
// units per semitone, i.e. 1/8192-semitone distances divided by 128.
constexpr int32_t kBendRangeSemitones = 128;
constexpr int32_t kFineToWheel = 128;
constexpr int32_t kSurroundPanning = 512;
// The surround code has no left-right place, so it becomes 128, which layer_set_panning scales to
// 63, the middle of the MIDI range.
constexpr int32_t kSurroundPan = 128;
constexpr int kNoteOffVelocity = 63;

bool validVoice(int v) { return v >= 0 && v < kModuleVoices; }

// Data bytes are cut to 8 bits, not 7: the tempo bytes and the bend range of 128 need the eighth
// bit.
void send(int code, int chan, int d1, int d2, int32_t stamp) {
    SeqEvent e;
    e.stamp = stamp;
    e.code = static_cast<uint8_t>(code);
    e.chan = static_cast<uint8_t>(chan);
    e.data1 = static_cast<uint8_t>(d1);
    e.data2 = static_cast<uint8_t>(d2);
    collect_event(e);
}

void sendNow(int code, int chan, int d1, int d2 = 0) { send(code, chan, d1, d2, moduleVoiceLayer().currentTick); }

// The 14-bit value goes out low seven bits first: 8200 becomes 8 and 64. No clamp is needed, since
// notes 0 to 119 are at most 119 * 64 = 7616 units apart and the fine part adds at most 32.
void sendWheel(int v, int32_t w) {
    ModuleVoiceState &s = moduleVoiceLayer().voices[v];
    if (w == s.wheel) return;
    s.wheel = w;
    sendNow(ME_PITCHWHEEL, v, w & 0x7F, (w >> 7) & 0x7F);
}

// Only sets the remembered state; voice_start_playing sends matching events. Patch -1 equals no
// real patch number, so the first sample start sends its own patch.
void resetVoice(int v) {
    ModuleVoiceState &s = moduleVoiceLayer().voices[v];
    s.patch = -1;
    s.note = -1;
    s.noteTick = -1;
    s.period = 0;
    s.wheel = kWheelCentre;
    // Even voices start hard left and odd ones hard right.
    s.pan = (v & 1) ? 127 : 0;
    s.volume = 127;
    for (uint32_t &w : s.soundingNotes) w = 0;
}

}  // namespace

int32_t modulePeriodOfNote(int note) {
    if (note < 0) note = 0;
    if (note >= kPeriodCount) note = kPeriodCount - 1;
    return kPeriods[note];
}

// The fine part is negative when the nearer note lies above the pitch: period 1630 gives note 37
// (1616) with fine -1216. Period 1700 gives note 36 (1712) with (12 * 256 / 96) * 32 = 1024, an
// eighth of a semitone.
int period_to_note(int32_t period, int32_t *fine) {
    if (fine) *fine = 0;
    if (period < kPeriods[kPeriodCount - 1] || period > kPeriods[0]) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "BAD period %d\n", period);
        return -1;
    }
    // Binary search for the first entry smaller than the period. The range check above guarantees
    // that lo ends at 1 or more, so lo - 1 is a valid index.
    int lo = 0, hi = kPeriodCount;
    while (lo < hi) {
        int mid = (lo + hi) / 2;
        if (kPeriods[mid] < period)
            hi = mid;
        else
            lo = mid + 1;
    }
    int n = lo - 1;  // kPeriods[n] >= period > kPeriods[n + 1]
    if (kPeriods[n] == period) return n;
    // The nearer note; on equal distance the lower one stays.
    if (period - kPeriods[n + 1] < kPeriods[n] - period) n++;
    // The last note has no higher neighbour to measure a semitone by, so its fine part stays 0.
    if (n + 1 < kPeriodCount && fine)
        *fine = (((kPeriods[n] - period) * 256) / (kPeriods[n] - kPeriods[n + 1])) * 32;
    return n;
}

void voice_start_playing() {
    begin_track(0, 1);
    if (currentSongInfo()) currentSongInfo()->division = kModuleDivision;
    for (int v = 0; v < kModuleVoices; v++) {
        resetVoice(v);
        send(ME_PAN, v, moduleVoiceLayer().voices[v].pan, 0, 0);
        send(ME_SET_PATCH, v, 1, 0, 0);
        send(ME_MAINVOLUME, v, 127, 0, 0);
        send(ME_EXPRESSION, v, 127, 0, 0);
        // RPN 0/0 selects the pitch-bend range, so both halves must precede the data entry that
        // sets it.
        send(ME_RPN_LSB, v, 0, 0, 0);
        send(ME_RPN_MSB, v, 0, 0, 0);
        send(ME_DATA_ENTRY_MSB, v, kBendRangeSemitones, 0, 0);
        send(ME_DRUMPART, v, 0, 0, 0);
    }
    // Music starts at tick 1, after the set-up events stamped 0.
    moduleVoiceLayer().currentTick = 1;
}

void voice_new_tempo(int32_t bpm, int32_t /*speed*/) {
    if (bpm <= 0) return;
    // Microseconds per quarter note, split over three event bytes: 125 bpm gives 480000, sent as
    // chan 0 (low), data1 7 (high) and data2 83 (middle).
    const int32_t t = 60000000 / bpm;
    sendNow(ME_TEMPO, t & 0xFF, (t >> 16) & 0xFF, (t >> 8) & 0xFF);
}

void voice_tick_done() { moduleVoiceLayer().currentTick++; }

void voice_end_playing() {
    moduleVoiceLayer().currentTick += kModuleEndingTicks;
    for (int v = 0; v < kModuleVoices; v++) sendNow(ME_ALL_NOTES_OFF, v, 0);
}

// Sends a note-off for each bit set in the sounding-note words, then marks the voice silent.
// Patch, wheel and period are kept, so the next start sends only what changed.
void layer_stop(int v) {
    if (!validVoice(v)) return;
    ModuleVoiceState &s = moduleVoiceLayer().voices[v];
    if (s.note < 0) return;
    for (int g = 0; g < 4; g++) {
        for (int b = 31; b >= 0; b--)
            if (s.soundingNotes[g] & (1u << b)) sendNow(ME_NOTEOFF, v, g * 32 + b, kNoteOffVelocity);
        s.soundingNotes[g] = 0;
    }
    s.note = -1;
}

bool layer_is_stopped(int v) { return !validVoice(v) || moduleVoiceLayer().voices[v].note < 0; }

void layer_start_sample(int v, int patch, uint32_t start) {
    if (!validVoice(v)) return;
    ModuleVoiceState &s = moduleVoiceLayer().voices[v];
    if (s.note >= 0) layer_stop(v);
    // The old note is already off at this point, so a period outside the table leaves the voice
    // silent.
    int32_t fine = 0;
    const int n = period_to_note(s.period, &fine);
    const int32_t w = fine / kFineToWheel + kWheelCentre;
    if (n < 0) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "Strange period %d", s.period);
        return;
    }
    s.note = n;
    s.noteTick = moduleVoiceLayer().currentTick;
    s.soundingNotes[n >> 5] |= 1u << (n & 31);
    if (patch != s.patch) {
        s.patch = patch;
        sendNow(ME_SET_PATCH, v, patch);
    }
    // The start offset goes out as two bytes, low first: 4660 becomes 52 and 18.
    if (start != 0) sendNow(ME_PATCH_OFFS, v, start & 0xFF, (start >> 8) & 0xFF);
    sendWheel(v, w);
    sendNow(ME_NOTEON, v, n, 127);
}

void layer_set_period(int v, int32_t period) {
    if (!validVoice(v)) return;
    ModuleVoiceState &s = moduleVoiceLayer().voices[v];
    // Stored even while the voice is silent, because layer_start_sample reads it.
    s.period = period;
    if (s.note < 0) return;
    int32_t fine = 0;
    const int n = period_to_note(period, &fine);
    if (n < 0) return;
    // Slides and vibrato bend the note that was struck; the note never changes here.
    sendWheel(v, ((n - s.note) * 8192 + fine) / kFineToWheel + kWheelCentre);
}

void layer_set_volume(int v, uint32_t volume) {
    if (!validVoice(v)) return;
    ModuleVoiceState &s = moduleVoiceLayer().voices[v];
    // Halves the player's scale to MIDI's: 128 becomes 64, and full volume 256 gives 128, which is
    // clamped to 127.
    int32_t e = static_cast<int32_t>((volume & 0xFFFF) >> 1);
    if (e > 127) e = 127;
    if (e == s.volume) return;
    s.volume = e;
    sendNow(ME_EXPRESSION, v, e);
}

void layer_set_panning(int v, uint32_t panning) {
    if (!validVoice(v)) return;
    ModuleVoiceState &s = moduleVoiceLayer().voices[v];
    int32_t p = panning == static_cast<uint32_t>(kSurroundPanning) ? kSurroundPan
                                                                    : (panning > 255 ? 255 : static_cast<int32_t>(panning));
    // Compared in player units: an odd voice (start 127) that receives 127 stays hard right.
    if (p == s.pan) return;
    s.pan = p;
    // Scales 0..255 to 0..127, rounding down.
    sendNow(ME_PAN, v, static_cast<int>(static_cast<uint32_t>(p) * 127u / 255u));
}
