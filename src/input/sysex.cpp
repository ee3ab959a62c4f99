// The controller table and the system-exclusive entry point. The messages are
// read whole so the track goes on after them; only the manufacturer ID, which
// chooses the song's compatibility mode, is taken from them so far.
#include "input/sysex.h"

#include "common/message.h"
#include "common/byte_reader.h"
#include "input/event_list.h"
#include "input/song_info.h"

namespace {

// Controller number -> event type; 0 = no event.
struct ControllerTable {
    uint8_t code[128] = {};
    constexpr ControllerTable() {
        code[0] = ME_TONE_BANK_MSB;
        code[1] = ME_MODULATION_WHEEL;
        code[2] = ME_BREATH;
        code[4] = ME_FOOT;
        code[5] = ME_PORTAMENTO_TIME_MSB;
        code[6] = ME_DATA_ENTRY_MSB;
        code[7] = ME_MAINVOLUME;
        code[8] = ME_BALANCE;
        code[10] = ME_PAN;
        code[11] = ME_EXPRESSION;
        code[32] = ME_TONE_BANK_LSB;
        code[37] = ME_PORTAMENTO_TIME_LSB;
        code[38] = ME_DATA_ENTRY_LSB;
        code[64] = ME_SUSTAIN;
        code[65] = ME_PORTAMENTO;
        code[66] = ME_SOSTENUTO;
        code[67] = ME_SOFT_PEDAL;
        code[71] = ME_HARMONIC_CONTENT;
        code[72] = ME_RELEASE_TIME;
        code[73] = ME_ATTACK_TIME;
        code[74] = ME_BRIGHTNESS;
        code[84] = ME_PORTAMENTO_CONTROL;
        code[91] = ME_REVERB_EFFECT;
        code[92] = ME_TREMOLO_EFFECT;
        code[93] = ME_CHORUS_EFFECT;
        code[94] = ME_CELESTE_EFFECT;
        code[95] = ME_PHASER_EFFECT;
        code[96] = ME_RPN_INC;
        code[97] = ME_RPN_DEC;
        code[98] = ME_NRPN_LSB;
        code[99] = ME_NRPN_MSB;
        code[100] = ME_RPN_LSB;
        code[101] = ME_RPN_MSB;
        code[120] = ME_ALL_SOUNDS_OFF;
        code[121] = ME_RESET_CONTROLLERS;
        code[123] = ME_ALL_NOTES_OFF;
        code[126] = ME_MONO;
        code[127] = ME_POLY;
    }
};
constexpr ControllerTable kControllers;

constexpr uint8_t kUniversalNonRealTime = 0x7E;

// The first manufacturer-specific message fixes the song's manufacturer ID;
// universal messages only count until then.
void noteManufacturer(const uint8_t *bytes, int32_t length) {
    if (length < 1 || !currentSongInfo) return;
    SongInfo *info = currentSongInfo;
    if (info->manufacturerId == 0 || info->manufacturerId >= kUniversalNonRealTime) info->manufacturerId = bytes[0];
}

}  // namespace

int controller_event(int channel, int controller, int value, SeqEvent *out) {
    if (controller < 0 || controller > 127 || kControllers.code[controller] == 0) return 0;
    out->stamp = 0;
    out->code = kControllers.code[controller];
    out->chan = static_cast<uint8_t>(channel);
    out->data1 = static_cast<uint8_t>(value > 127 ? 127 : (value < 0 ? 0 : value));
    out->data2 = 0;
    return 1;
}

void collect_controller(int32_t tick, int channel, int controller, int value) {
    SeqEvent ev;
    if (controller_event(channel, controller, value, &ev)) {
        ev.stamp = tick;
        collect_event(ev);
    } else {
        ctlMessage(MSG_INFO, LV_DEBUG, "(Control ch=%d %d: %d)", channel, controller, value);
    }
}

int read_sysex(int32_t tick, int status, int32_t length, ByteReader &in) {
    if (length <= 0) return 0;
    if (status != 0xF0) {
        return in.skip(static_cast<size_t>(length)) == static_cast<size_t>(length) ? 0 : -1;
    }
    const uint8_t *bytes = in.take(static_cast<size_t>(length));
    if (!bytes) return -1;
    SeqEvent ev;
    if (sysex_single_event(bytes, length, &ev)) {
        ev.stamp = tick;
        collect_event(ev);
    }
    sysex_events(bytes, length, tick);
    return 0;
}

int sysex_single_event(const uint8_t *bytes, int32_t length, SeqEvent *) {
    noteManufacturer(bytes, length);
    return 0;
}

int sysex_events(const uint8_t *bytes, int32_t length, int32_t) {
    noteManufacturer(bytes, length);
    return 0;
}

uint16_t scale_volume_7to16(int v) {
    if (v >= 127) return 65535;
    if (v <= 0) return 0;
    return static_cast<uint16_t>(static_cast<double>(v) * 65535.0 / 127.0);
}
