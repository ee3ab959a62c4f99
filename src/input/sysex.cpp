// The controller table and the system-exclusive messages a song's readers
// understand: universal (GM) messages, Roland GS and Yamaha XG. Messages turn
// into ordinary channel events (bank select, program, volume, pan, sends,
// NRPN sequences), into global events (master volume, resets, display texts),
// or set the GS effect records and the user drum sets while the song is read.
#include "input/sysex.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "common/alloc.h"
#include "common/byte_reader.h"
#include "common/message.h"
#include "input/drum_channels.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/gs_effects.h"
#include "input/input_state.h"
#include "input/loop_points.h"
#include "input/song_info.h"
#include "input/sysex_user_drums.h"

namespace {

// Game music (RPG Maker's files first) marks its loop start with controller
// 111; the controller is no event and changes nothing of the sound.
constexpr int kLoopStartController = 111;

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

constexpr uint8_t kRolandId = 0x41;
constexpr uint8_t kYamahaId = 0x43;
constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr uint8_t kUniversalRealTime = 0x7F;
constexpr int kDisplayDotBytes = 64;
// A text entry holds at most this many characters; a longer display text
// from a corrupt message is cut there before it is copied.
constexpr int32_t kMaxDisplayText = 65535;

// One message: the bytes after 0xF0, the final 0xF7 included. Header bytes
// are compared as they are; every value taken from the message is a 7-bit
// data byte (masked, so that a corrupt byte cannot reach past a table or into
// a channel field), and bytes past the end read as 0.
struct Message {
    const uint8_t *bytes;
    int32_t length;

    uint8_t raw(int32_t i) const { return i >= 0 && i < length ? bytes[i] : 0; }
    int b(int32_t i) const { return raw(i) & 0x7F; }
    bool startsWith(std::initializer_list<uint8_t> head) const {
        int32_t i = 0;
        for (uint8_t h : head) {
            if (i >= length || bytes[i] != h) return false;
            i++;
        }
        return true;
    }
    // The Roland address b4 b5 b6.
    int32_t address() const { return b(4) << 16 | b(5) << 8 | b(6); }
};

bool isGsDataSet(const Message &m, int32_t minLength) {
    return m.length >= minLength && m.startsWith({kRolandId, 0x10, 0x42, 0x12});
}

// The first manufacturer-specific message fixes the song's manufacturer ID;
// universal messages only count until then.
void noteManufacturer(const Message &m) {
    if (m.length < 1 || !currentSongInfo()) return;
    SongInfo *info = currentSongInfo();
    if (info->manufacturerId == 0 || info->manufacturerId >= kUniversalNonRealTime) info->manufacturerId = m.bytes[0];
}

int portBase() { return eventCollector().port * 16; }

// GS part p (the low nibble of the address's middle byte): part 0 is the
// rhythm part on channel 9, parts 1..9 are channels 0..8, 10..15 themselves.
int gsPartChannel(int middle) {
    const int p = middle & 0x0F;
    const int ch = p == 0 ? 9 : (p <= 9 ? p - 1 : p);
    return (ch + portBase()) & 0xFF;
}

// The channel a GS drum map addresses: map 0 the lowest drum channel of
// 0..15, the others the second-lowest; channel 9 when there is none, or
// when that would be channel 0.
int gsDrumMapChannel(int map) {
    const int wanted = map == 0 ? 0 : 1;
    int seen = 0;
    int found = -1;
    for (int ch = 0; ch < 16; ch++) {
        if (!isSongDrumChannel(ch)) continue;
        if (seen++ == wanted) {
            found = ch;
            break;
        }
    }
    return found <= 0 ? 9 : found;
}

SeqEvent channelEvent(uint8_t code, int ch, int d1, int d2 = 0) {
    return SeqEvent{0, code, static_cast<uint8_t>(ch), static_cast<uint8_t>(d1), static_cast<uint8_t>(d2)};
}

SeqEvent globalEvent(uint8_t code, int d1, int d2 = 0) { return channelEvent(code, 0, d1, d2); }

// The events of one message, collected at its tick.
struct Collector {
    int32_t tick;
    int count = 0;
    void add(SeqEvent e) {
        e.stamp = tick;
        if (collect_event(e)) count++;
    }
    void nrpn(int ch, int msb, int lsb, int value) {
        add(channelEvent(ME_NRPN_MSB, ch, msb));
        add(channelEvent(ME_NRPN_LSB, ch, lsb));
        add(channelEvent(ME_DATA_ENTRY_MSB, ch, value));
    }
};

// ---- sysex_single_event ----------------------------------------------------------------

// Chorus texts: once a track has sent a whole voice-reserve message and each
// chorus parameter in a message of its own (each slot holding its checksum
// and 0xF7 after the value), the track's plain texts become chorus texts.
void checkChorusText() {
    GsChorusParams &c = *chorus_params();
    if (c.chorusTextState == 1) return;
    if (c.voiceReserve[sizeof c.voiceReserve - 1] == 0) return;
    for (const uint8_t *slot : {c.macro, c.preLpf, c.level, c.feedback, c.delay, c.rate, c.depth, c.sendReverb})
        if (slot[2] == 0) return;
    ctlMessage(MSG_INFO, LV_DEBUG, "Chorus text start");
    c.chorusTextState = 1;
}

uint8_t *chorusSlot(int parameter) {
    GsChorusParams &c = *chorus_params();
    uint8_t *const slots[8] = {c.macro, c.preLpf, c.level, c.feedback, c.delay, c.rate, c.depth, c.sendReverb};
    return slots[(parameter - 0x38) & 7];
}

int gsSingleEvent(const Message &m, SeqEvent *out) {
    const int32_t a = m.address();
    const int32_t part = a & 0xFFF0FF;
    const int v = m.b(7);
    const int ch = gsPartChannel(m.b(5));
    if (part == 0x401015) {  // use for rhythm part: 0 normal, 1 or 2 rhythm
        *out = channelEvent(ME_DRUMPART, ch, v);
        return 1;
    }
    if (part == 0x401016) {  // pitch key shift
        *out = channelEvent(ME_KEYSHIFT, ch, v);
        return 1;
    }
    if (a == 0x400004) {  // master volume
        const uint16_t w = scale_volume_7to16(v);
        *out = globalEvent(ME_MASTER_VOLUME, w & 0xFF, w >> 8);
        return 1;
    }
    if (part == 0x401019 || part == 0x401002 || part == 0x401040 || part == 0x401003 ||
        (a >= 0x402000 && a <= 0x402F5A))
        return 0;  // part parameters and drum maps: the message's own events
    if (a >= 0x400130 && a <= 0x40013F) {
        const int parameter = a & 0xFF;
        if (parameter >= 0x38) {
            uint8_t *slot = chorusSlot(parameter);
            slot[0] = static_cast<uint8_t>(v);
            slot[1] = m.raw(8);
            slot[2] = m.raw(9);
            if (parameter == 0x38) apply_chorus_macro(v);
        }
        checkChorusText();
        return 0;
    }
    if (a == 0x400110) {  // voice reserve
        GsChorusParams &c = *chorus_params();
        if (m.length > 24) memcpy(c.voiceReserve, m.bytes + 7, sizeof c.voiceReserve);
        checkChorusText();
        return 0;
    }
    if (a == 0x40007F || a == 0x00007F) {  // GS reset, system mode set
        *out = globalEvent(ME_RESET, COMPAT_GS);
        return 1;
    }
    return 0;
}

// GS display letters: the text runs from b7 to the byte before the checksum.
int gsDisplayLetters(const Message &m, SeqEvent *out) {
    int32_t n = m.length - 2 - 7;
    if (n <= 0) return 0;
    if (n > kMaxDisplayText) n = kMaxDisplayText;
    char *text = static_cast<char *>(safe_malloc(static_cast<size_t>(n) + 1));
    memcpy(text, m.bytes + 7, static_cast<size_t>(n));
    text[n] = '\0';
    const bool stored = add_event_text(ME_INSERT_TEXT, text, out, 1) != nullptr;
    free(text);
    return stored ? 1 : 0;
}

// GS display dots: 64 bytes of 5-dot rows from b7. A shorter message (its
// dots end before the checksum) leaves the missing rows dark.
int gsDisplayDots(const Message &m, SeqEvent *out) {
    uint8_t dots[kDisplayDotBytes] = {};
    const int32_t available = m.length - 2 - 7;
    for (int32_t i = 0; i < kDisplayDotBytes && i < available; i++) dots[i] = static_cast<uint8_t>(m.b(7 + i));
    return add_event_hex(ME_GSLCD, dots, out) ? 1 : 0;
}

int universalEvent(const Message &m, SeqEvent *out) {
    switch (m.raw(2)) {
    case 0x04:
        if (m.raw(3) != 0x01) return 0;
        {
            // Master volume, 14 bits as a 16-bit ratio.
            const int32_t w = ((m.b(4) | m.b(5) << 7) << 2) | 3;
            if (m.raw(1) == 0x7F) {
                *out = globalEvent(ME_MASTER_VOLUME, w & 0xFF, w >> 8);
            } else {
                // One device: its channel's volume, at most 127.
                const int volume = (w >> 8) > 127 ? 127 : (w >> 8);
                *out = channelEvent(ME_MAINVOLUME, (m.b(1) + portBase()) & 0xFF, volume);
            }
            return 1;
        }
    case 0x09:
        if (m.raw(3) == 0) {
            ctlMessage(MSG_INFO, LV_DEBUG, "SysEx: GM System Disable");
            *out = globalEvent(ME_RESET, COMPAT_PLAIN);
        } else {
            ctlMessage(MSG_INFO, LV_DEBUG, "SysEx: GM System Enable");
            *out = globalEvent(ME_RESET, COMPAT_GM);
        }
        return 1;
    default:
        return 0;
    }
}

// ---- sysex_events ----------------------------------------------------------------------

// One XG multi-part parameter n of part p.
void xgPartEvent(Collector &c, int p, int n, int v) {
    switch (n) {
    case 1:
        c.add(channelEvent(ME_TONE_BANK_MSB, p, v));
        break;
    case 2:
        c.add(channelEvent(ME_TONE_BANK_LSB, p, v));
        break;
    case 3:
        c.add(channelEvent(ME_PROGRAM, p, v));
        break;
    case 8:  // note shift
        c.add(channelEvent(ME_KEYSHIFT, p, v));
        break;
    case 11:
        c.add(channelEvent(ME_MAINVOLUME, p, v));
        break;
    case 14:  // pan; 0 is a random pan
        c.add(v == 0 ? channelEvent(ME_RANDOM_PAN, p, 0) : channelEvent(ME_PAN, p, v));
        break;
    case 18:
        c.add(channelEvent(ME_CHORUS_EFFECT, p, v));
        break;
    case 19:
        c.add(channelEvent(ME_REVERB_EFFECT, p, v));
        break;
    default:
        break;
    }
}

void gsPartParameter(Collector &c, const Message &m) {
    const int ch = gsPartChannel(m.b(5));
    const int v = m.b(7);
    const int yy = m.address() & 0xFF;
    switch (yy) {
    case 0x00:  // tone number: bank and program
        c.add(channelEvent(ME_TONE_BANK_MSB, ch, v));
        c.add(channelEvent(ME_TONE_BANK_LSB, ch, 3));
        c.add(channelEvent(ME_PROGRAM, ch, m.b(8)));
        break;
    case 0x19:  // part level
        c.add(channelEvent(ME_MAINVOLUME, ch, v));
        break;
    case 0x1A:
        ctlMessage(MSG_INFO, LV_NOISY, "Velocity Sense Depth: %02X", v);
        break;
    case 0x1B:
        ctlMessage(MSG_INFO, LV_NOISY, "Velocity Sense Offset: %02X", v);
        break;
    case 0x1C:  // pan; 0 is a random pan
        c.add(v == 0 ? channelEvent(ME_RANDOM_PAN, ch, 0) : channelEvent(ME_PAN, ch, v));
        break;
    case 0x21:
        c.add(channelEvent(ME_CHORUS_EFFECT, ch, v));
        break;
    case 0x22:
        c.add(channelEvent(ME_REVERB_EFFECT, ch, v));
        break;
    case 0x2A:  // fine tune
        c.add(channelEvent(ME_NRPN_MSB, ch, 0));
        c.add(channelEvent(ME_NRPN_LSB, ch, 1));
        c.add(channelEvent(ME_DATA_ENTRY_MSB, ch, v));
        c.add(channelEvent(ME_DATA_ENTRY_LSB, ch, m.b(8)));
        break;
    case 0x2C:
        c.add(channelEvent(ME_CELESTE_EFFECT, ch, v));
        break;
    case 0x30:
    case 0x31:
    case 0x32:
    case 0x33:
    case 0x34:
    case 0x35:
    case 0x36:
    case 0x37: {
        // Vibrato rate, depth, filter cutoff, resonance, attack, decay,
        // release, vibrato delay: the part's NRPN 01 xx.
        static const uint8_t kNrpnLsb[8] = {0x08, 0x09, 0x20, 0x21, 0x63, 0x64, 0x66, 0x0A};
        c.nrpn(ch, 1, kNrpnLsb[yy - 0x30], v);
        break;
    }
    default:
        break;
    }
}

void gsEffectParameter(const Message &m) {
    const int v = m.b(7);
    GsReverbParams &r = *reverb_params();
    GsDelayParams &d = *delay_params();
    switch (m.address() & 0xFF) {
    case 0x30:
        apply_reverb_macro(v);
        break;
    case 0x31:
        r.character = static_cast<uint8_t>(v);
        break;
    case 0x32:
        r.preLpf = static_cast<uint8_t>(v);
        break;
    case 0x33:
        r.level = static_cast<uint8_t>(v);
        break;
    case 0x34:
        r.time = static_cast<uint8_t>(v);
        break;
    case 0x35:
        r.delayFeedback = static_cast<uint8_t>(v);
        break;
    case 0x36:
        r.preDelayTime = static_cast<uint8_t>(v);
        break;
    case 0x50:
        apply_delay_macro(v);
        recompute_gs_delay();
        break;
    case 0x52:
        d.timeCenter = gs_delay_time_ms(v);
        recompute_gs_delay();
        break;
    case 0x53:
        d.timeRatioLeft = v / 24.0;
        recompute_gs_delay();
        break;
    case 0x54:
        d.timeRatioRight = v / 24.0;
        recompute_gs_delay();
        break;
    case 0x55:
        d.levelCenter = static_cast<uint8_t>(v);
        recompute_gs_delay();
        break;
    case 0x56:
        d.levelLeft = static_cast<uint8_t>(v);
        recompute_gs_delay();
        break;
    case 0x57:
        d.levelRight = static_cast<uint8_t>(v);
        recompute_gs_delay();
        break;
    case 0x58:
        d.level = static_cast<uint8_t>(v);
        recompute_gs_delay();
        break;
    default:
        break;  // the chorus addresses are the single event's
    }
}


// GS drum setup (b4 0x41) and the SC-88 user drum set (b4 0x21).
void gsDrumSetup(Collector &c, const Message &m, bool userSet) {
    InputState &S = inputState();
    const int map = m.b(5) >> 4;
    const int group = m.b(5) & 0x0F;
    const int note = m.b(6);
    const int value = m.b(7);
    int k = -1;
    switch (group) {
    case 0x1: k = 0x18; break;  // pitch
    case 0x2: k = 0x1A; break;  // level
    case 0x4: k = 0x1C; break;  // pan
    case 0x5: k = 0x1D; break;  // reverb send
    case 0x6: k = 0x1E; break;  // chorus send
    case 0x9: k = 0x1F; break;  // delay send
    default: break;
    }
    if (k >= 0) {
        c.nrpn(gsDrumMapChannel(map), k, note, value);
        return;
    }
    if (!userSet) return;
    if (group == 0xB) {
        S.userDrumSourceSet = value;
    } else if (group == 0xC) {
        copy_user_drum(S.userDrumSourceSet, value, map, note);
        S.userDrumSourceSet = 0;
    }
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
    if (controller == kLoopStartController) note_loop_controller(tick);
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
    if (status != 0xF0) return in.skip(static_cast<size_t>(length)) == static_cast<size_t>(length) ? 0 : -1;
    const uint8_t *bytes = in.take(static_cast<size_t>(length));
    if (!bytes) return -1;
    collect_sysex(tick, bytes, length);
    return 0;
}

int collect_sysex(int32_t tick, const uint8_t *bytes, int32_t length) {
    if (!bytes || length <= 0) return 0;
    int count = 0;
    SeqEvent ev;
    if (sysex_single_event(bytes, length, &ev)) {
        ev.stamp = tick;
        if (collect_event(ev)) count++;
    }
    return count + sysex_events(bytes, length, tick);
}

int sysex_single_event(const uint8_t *bytes, int32_t length, SeqEvent *out) {
    if (!bytes || length <= 0) return 0;
    const Message m{bytes, length};
    noteManufacturer(m);
    if (isGsDataSet(m, 10)) return gsSingleEvent(m, out);
    if (m.length >= 10 && m.startsWith({kRolandId, 0x10, 0x45, 0x12, 0x10, 0x00, 0x00})) return gsDisplayLetters(m, out);
    if (m.length >= 10 && m.startsWith({kRolandId, 0x10, 0x45, 0x12, 0x10, 0x01, 0x00})) return gsDisplayDots(m, out);
    if (m.length >= 8 && m.startsWith({kYamahaId, 0x10, 0x4C, 0x00, 0x00, 0x7E})) {  // XG system on
        *out = globalEvent(ME_RESET, COMPAT_XG);
        return 1;
    }
    if (m.length > 4 && (m.raw(0) == kUniversalNonRealTime || m.raw(0) == kUniversalRealTime))
        return universalEvent(m, out);
    return 0;
}

int sysex_events(const uint8_t *bytes, int32_t length, int32_t tick) {
    if (!bytes || length <= 0) return 0;
    const Message m{bytes, length};
    noteManufacturer(m);
    Collector c{tick};
    if (m.length >= 10 && m.raw(0) == kYamahaId && m.raw(2) == 0x4C && m.raw(4) == 0x29 && m.raw(5) == 0x08) {
        // XG multi-part bulk data: parameters from 0 at b8, up to the byte
        // before the checksum.
        const int part = m.b(6);
        for (int32_t i = 8; i <= m.length - 3; i++) xgPartEvent(c, part, i - 8, m.b(i));
        return c.count;
    }
    if (m.length == 8 && m.raw(0) == kYamahaId && m.raw(2) == 0x4C && m.raw(3) == 0x08) {
        xgPartEvent(c, m.b(4), m.b(5), m.b(6));
        return c.count;
    }
    if (!isGsDataSet(m, 9)) return 0;
    const int32_t a = m.address();
    if ((a & 0xFFF000) == 0x401000)
        gsPartParameter(c, m);
    else if ((a & 0xFFFF00) == 0x400100)
        gsEffectParameter(m);
    else if (m.b(4) == 0x41)
        gsDrumSetup(c, m, false);
    else if (m.b(4) == 0x21)
        gsDrumSetup(c, m, true);
    if (c.count == 0 && (a & 0xFFF0F0) == 0x401040)
        ctlMessage(MSG_INFO, LV_NOISY, "GS SysEx Scale Tuning: Not Supported");
    return c.count;
}

uint16_t scale_volume_7to16(int v) {
    if (v >= 127) return 65535;
    if (v <= 0) return 0;
    return static_cast<uint16_t>(static_cast<double>(v) * 65535.0 / 127.0);
}
