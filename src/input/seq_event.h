// One song event; in a finished array the stamp is in output samples.
#pragma once

#include <cstdint>

// Defines the event record and the codes that readers hand to collect_event. The note queue fills
// the stamp with its track tick and puts the key in data1 and the velocity in data2, with 0 there
// for a note off. It initializes the record by position, so reordering the byte fields would still
// compile but mix up their values.
struct SeqEvent {
    int32_t stamp;
    uint8_t code;
    uint8_t chan;
    uint8_t data1;
    uint8_t data2;
};

// Event types. Codes 1..49 are channel events; 0 and 50 and above are global.
enum {
    ME_NONE = 0,
    ME_NOTEOFF = 1,
    ME_NOTEON = 2,
    ME_KEYPRESSURE = 3,
    ME_PROGRAM = 4,
    ME_CHANNEL_PRESSURE = 5,
    ME_PITCHWHEEL = 6,
    ME_TONE_BANK_MSB = 7,
    ME_TONE_BANK_LSB = 8,
    ME_MODULATION_WHEEL = 9,
    ME_BREATH = 10,
    ME_FOOT = 11,
    ME_MAINVOLUME = 12,
    ME_BALANCE = 13,
    ME_PAN = 14,
    ME_EXPRESSION = 15,
    ME_SUSTAIN = 16,
    ME_PORTAMENTO_TIME_MSB = 17,
    ME_PORTAMENTO_TIME_LSB = 18,
    ME_PORTAMENTO = 19,
    ME_PORTAMENTO_CONTROL = 20,
    ME_DATA_ENTRY_MSB = 21,
    ME_DATA_ENTRY_LSB = 22,
    ME_SOSTENUTO = 23,
    ME_SOFT_PEDAL = 24,
    ME_HARMONIC_CONTENT = 25,
    ME_RELEASE_TIME = 26,
    ME_ATTACK_TIME = 27,
    ME_BRIGHTNESS = 28,
    ME_REVERB_EFFECT = 29,
    ME_TREMOLO_EFFECT = 30,
    ME_CHORUS_EFFECT = 31,
    ME_CELESTE_EFFECT = 32,
    ME_PHASER_EFFECT = 33,
    ME_RPN_INC = 34,
    ME_RPN_DEC = 35,
    ME_NRPN_LSB = 36,
    ME_NRPN_MSB = 37,
    ME_RPN_LSB = 38,
    ME_RPN_MSB = 39,
    ME_ALL_SOUNDS_OFF = 40,
    ME_RESET_CONTROLLERS = 41,
    ME_ALL_NOTES_OFF = 42,
    ME_MONO = 43,
    ME_POLY = 44,
    ME_RANDOM_PAN = 45,
    ME_SET_PATCH = 46,
    ME_DRUMPART = 47,
    ME_KEYSHIFT = 48,
    ME_PATCH_OFFS = 49,
    // First of the global codes; a channel event numbered from here on would fail isChannelEvent.
    ME_TEMPO = 50,
    ME_CHORUS_TEXT = 51,
    ME_LYRIC = 52,
    ME_GSLCD = 53,
    ME_MARKER = 54,
    ME_INSERT_TEXT = 55,
    ME_TEXT = 56,
    ME_KARAOKE_LYRIC = 57,
    ME_MASTER_VOLUME = 58,
    ME_RESET = 59,
    ME_NOTE_STEP = 60,
    ME_TIMESIG = 61,
    ME_WRD = 62,
    ME_SHERRY = 63,
    ME_BARMARKER = 64,
    ME_STEP = 65,
    ME_LAST = 254,
    // The largest value the 8-bit code field can hold, so new codes have to fit below it.
    ME_EOT = 255,
};

// Both bounds are inclusive: ME_PATCH_OFFS (49) passes, ME_TEMPO (50) and ME_NONE (0) do not.
constexpr bool isChannelEvent(int code) { return code >= 1 && code <= 49; }

// Sound-module compatibility mode shared by the readers and the engine.
enum CompatMode { COMPAT_PLAIN = 0, COMPAT_GM = 1, COMPAT_GS = 2, COMPAT_XG = 3 };
