// The -E sequencer modes and -EF effect options, the -O output mode and
// format modifiers, the -i interface options and the -W tracer selection.
#include "host/option_effects.h"

#include "core/core_state.h"

#include <cctype>
#include <cstring>
#include <string>

#include "core/control.h"
#include "host/host_interface.h"
#include "host/options.h"
#include "core/settings.h"
#include "output/output.h"
#include "wrd/wrd.h"

namespace {

int hexDigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = tolower(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Looks at two characters only, so "gsx" also matches "gs". The caller makes sure that both exist;
// `lower` must be in lower case, because only `text` is folded.
bool sameLetters(const char *text, const char *lower) {
    return tolower(static_cast<unsigned char>(text[0])) == lower[0] &&
           tolower(static_cast<unsigned char>(text[1])) == lower[1];
}

// A level given after "=1," or "=2,": only its low 7 bits count, and it is
// stored negated to tell it from the plain modes.
int32_t negatedLevel(const char *text) { return -(parseLeadingInt(text) & 0x7F); }

// Checks the letter and the character after it before storing anything. "b,250" gives mode 2 and a
// time of 250 ms; "left" fails at its second character.
int setDelayEffect(const char *value) {
    PlayerSettings &s = playerSettings();
    int32_t mode;
    switch (value[0]) {
    case 'l': mode = 0; break;
    case 'r': mode = 1; break;
    case 'b': mode = 2; break;
    case '0': mode = -1; break;
    default:
        ctlMessage(MSG_ERROR, LV_NORMAL, "Invalid -EFdelay parameter.");
        return 1;
    }
    if (value[1] != '\0' && value[1] != ',') {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Invalid -EFdelay parameter.");
        return 1;
    }
    s.delayMode = mode;
    if (mode != -1 && value[1] == ',') {
        int32_t ms = parseLeadingInt(value + 2);
        // A negative time is an error that also turns the delay off: after "l,-5" the mode is -1,
        // not 0, and delayTime is unchanged.
        if (ms < 0) {
            s.delayMode = -1;
            ctlMessage(MSG_ERROR, LV_NORMAL, "Invalid -EFdelay parameter.");
            return 1;
        }
        s.delayTime = ms;
    }
    return 0;
}

// Matching the whole value keeps "10" or "2,5" from passing as a mode. "1,200" stores -72, since
// 200 & 0x7F is 72.
int setReverbEffect(const char *value) {
    PlayerSettings &s = playerSettings();
    if (strcmp(value, "0") == 0) {
        s.reverbMode = 0;
    } else if (strcmp(value, "1") == 0) {
        s.reverbMode = 1;
    } else if (strncmp(value, "1,", 2) == 0) {
        s.reverbMode = negatedLevel(value + 2);
    } else if (strcmp(value, "2") == 0) {
        s.reverbMode = 2;
    } else {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Invalid -EFreverb parameter.");
        return 1;
    }
    return 0;
}

// Surround is kept apart from the mode: "1" and "2" both store mode 1 and differ in
// chorusSurround. "2,100" stores -100 with surround on.
int setChorusEffect(const char *value) {
    PlayerSettings &s = playerSettings();
    if (strcmp(value, "0") == 0) {
        s.chorusMode = 0;
        s.chorusSurround = false;
        return 0;
    }
    if ((value[0] == '1' || value[0] == '2') && (value[1] == '\0' || value[1] == ',')) {
        s.chorusMode = value[1] == ',' ? negatedLevel(value + 2) : 1;
        s.chorusSurround = value[0] == '2';
        return 0;
    }
    ctlMessage(MSG_ERROR, LV_NORMAL, "Invalid -EFchorus parameter.");
    return 1;
}

}  // namespace

// Reads the first two characters as a name or as hex digits: "7f" gives 7 * 16 + 15 = 127. The
// caller takes a result of 0 as a failure.
int32_t parseManufacturerId(const char *text) {
    if (!text[0] || !text[1]) return 0;
    if (sameLetters(text, "gs")) return 0x41;
    if (sameLetters(text, "xg")) return 0x43;
    if (sameLetters(text, "gm")) return 0x7E;
    int hi = hexDigit(static_cast<unsigned char>(text[0]));
    int lo = hexDigit(static_cast<unsigned char>(text[1]));
    if (hi < 0 || lo < 0) return 0;
    return hi * 16 + lo;
}

// Picks the handler by the name with its '=' and passes on the text behind it, so each offset must
// equal its prefix length. Returns 1 after an error message, else 0.
int setEffectOption(const char *effect) {
    if (strncmp(effect, "delay=", 6) == 0) return setDelayEffect(effect + 6);
    if (strncmp(effect, "reverb=", 7) == 0) return setReverbEffect(effect + 7);
    if (strncmp(effect, "chorus=", 7) == 0) return setChorusEffect(effect + 7);
    if (strncmp(effect, "ns=", 3) == 0) {
        int32_t degree = parseLeadingInt(effect + 3);
        if (degree < 0 || degree > 4) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "-EFns argument range is 0 to 4");
            return 1;
        }
        playerSettings().noiseShaping = degree;
        return 0;
    }
    ctlMessage(MSG_ERROR, LV_NORMAL, "-EF%s: unsupported effect", effect);
    return 1;
}

// Reads the letters in one pass and returns the number of errors. A bad letter does not stop the
// scan, and settings already made stay. "wpFreverb=0" turns on the modulation wheel and
// portamento, then hands "reverb=0" to setEffectOption.
int setSequencerModes(const char *modes) {
    PlayerSettings &s = playerSettings();
    int errors = 0;
    for (const char *p = modes; *p; p++) {
        switch (*p) {
        case 'w': s.modulationWheel = true; break;
        case 'W': s.modulationWheel = false; break;
        case 'p': s.portamento = true; break;
        case 'P': s.portamento = false; break;
        case 'v': s.nrpnVibrato = true; break;
        case 'V': s.nrpnVibrato = false; break;
        case 's': s.channelPressure = true; break;
        case 'S': s.channelPressure = false; break;
        case 't': s.traceTextMeta = true; break;
        case 'T': s.traceTextMeta = false; break;
        case 'o': s.overlappedVoices = true; break;
        case 'O': s.overlappedVoices = false; break;
        // The small letter sets the default ID, the capital the forced one. "m41w" stores 0x41,
        // skips both digits and goes on with 'w'.
        case 'm':
        case 'M': {
            bool forced = *p == 'M';
            int32_t id = parseManufacturerId(p + 1);
            if (id == 0) {
                ctlMessage(MSG_ERROR, LV_NORMAL, forced ? "-EM: Illegal value" : "-Em: Illegal value");
                errors++;
            } else if (forced) {
                s.forcedManufacturerId = id;
            } else {
                s.defaultManufacturerId = id;
            }
            // The two ID characters are used up, but never beyond the end of the text.
            for (int i = 0; i < 2 && p[1]; i++) p++;
            break;
        }
        case 'b':
        case 'B': {
            bool forced = *p == 'B';
            const char *digits = p + 1;
            // Starts the running bank number: "b300" goes through 3 and 30 to 300 & 0x7F = 44.
            int32_t bank = 0;
            // Reducing as we go is the same as masking the whole number with 0x7F.
            while (isdigit(static_cast<unsigned char>(*digits))) bank = (bank * 10 + (*digits++ - '0')) & 0x7F;
            // A letter without digits resets its setting: the forced bank becomes -1, the default
            // bank 0.
            bool given = digits != p + 1;
            if (forced)
                s.forcedToneBank = given ? bank : -1;
            else
                s.defaultToneBank = given ? bank : 0;
            // Leaves p on the last digit, as the loop's own step moves on from there. Without
            // digits p stays on the letter itself.
            p = digits - 1;
            break;
        }
        case 'F':
            // The rest of the text is one effect option.
            if (setEffectOption(p + 1)) errors++;
            return errors;
        // This letter and the next three change no setting; each gets a message and counts as an
        // error.
        case 'R':
            ctlMessage(MSG_ERROR, LV_NORMAL, "-ER option is obsoleted.  Please use -EFreverb=0");
            errors++;
            break;
        case 'r':
            ctlMessage(MSG_ERROR, LV_NORMAL, "-Er option is obsoleted.  Please use -EFreverb=2");
            errors++;
            break;
        case 'C':
            ctlMessage(MSG_ERROR, LV_NORMAL, "-EC option is obsoleted.  Please use -EFchorus=0");
            errors++;
            break;
        case 'c':
            ctlMessage(MSG_ERROR, LV_NORMAL, "-Ec option is obsoleted.  Please use -EFchorus (toggle on/off)");
            errors++;
            break;
        default:
            ctlMessage(MSG_ERROR, LV_NORMAL, "-E: Illegal mode `%c'", *p);
            errors++;
            break;
        }
    }
    return errors;
}

// Applies the letters in order, and the order matters: "1U" ends as 8-bit u-Law, "U1" as 16-bit
// linear. Each result is stored before the next letter is read, so an unknown letter leaves the
// earlier ones applied.
int applyFormatModifiers(uint32_t *encoding, const char *modifiers) {
    // Both companding bits together: `1', `l', `s', `u' and `x' clear them, because they ask for
    // linear samples.
    const uint32_t companded = ENC_ULAW | ENC_ALAW;
    for (const char *p = modifiers; *p; p++) {
        uint32_t e = *encoding;
        switch (*p) {
        case '8': e &= ~ENC_16BIT; break;
        case '1': e = (e | ENC_16BIT) & ~companded; break;
        case 'l': e &= ~companded; break;
        case 'U': e = (e | ENC_ULAW) & ~(ENC_SIGNED | ENC_16BIT | ENC_ALAW | ENC_BYTESWAP); break;
        case 'A': e = (e | ENC_ALAW) & ~(ENC_SIGNED | ENC_16BIT | ENC_ULAW | ENC_BYTESWAP); break;
        case 'M': e |= ENC_MONO; break;
        case 'S': e &= ~ENC_MONO; break;
        case 's': e = (e | ENC_SIGNED) & ~companded; break;
        case 'u': e &= ~(ENC_SIGNED | companded); break;
        case 'x': e = (e ^ ENC_BYTESWAP) & ~companded; break;
        default:
            ctlMessage(MSG_ERROR, LV_NORMAL, "Unknown format modifier `%c'", *p);
            return 1;
        }
        *encoding = e;
    }
    return 0;
}

// The driver is chosen first, since the letters and the setting then go to play_mode(). For
// "F1S,5" the letters are "1S" and the setting is "5".
int selectOutputMode(const char *text) {
    if (!text[0] || !selectOutputDriver(text[0])) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Playmode `%c' is not compiled in.", text[0]);
        return 1;
    }
    // The format letters, then, after a comma, the driver's setting
    // ("-OFM,8": FLAC, mono, compression level 8).
    std::string modifiers(text + 1);
    const size_t comma = modifiers.find(',');
    std::string setting;
    if (comma != std::string::npos) {
        setting = modifiers.substr(comma + 1);
        modifiers.resize(comma);
    }
    if (applyFormatModifiers(&play_mode()->encoding, modifiers.c_str())) return 1;
    return comma == std::string::npos ? 0 : setOutputDriverSetting(play_mode(), setting.c_str());
}

// Looks up the first letter in ctl_list, then applies the remaining letters to the player's copy,
// not to the listed record. Letters before an unknown one stay applied.
int selectInterface(const char *text) {
    const ControlInterface *found = nullptr;
    for (const ControlInterface *const *c = ctl_list; *c && text[0]; c++) {
        if ((*c)->id == text[0]) {
            found = *c;
            break;
        }
    }
    if (!found) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Interface `%c' is not compiled in.", text[0]);
        return 1;
    }
    // The player keeps its own copy of the interface record; choosing the
    // interface it already has keeps the settings made so far.
    CoreState &core = coreState();
    // With "Dv" given twice, the second call finds the same id, skips the copy and raises the
    // verbosity a second time.
    if (core.ctl != &core.ownInterface || core.ownInterface.id != found->id) core.ownInterface = *found;
    setCtl(&core.ownInterface);
    for (const char *p = text + 1; *p; p++) {
        switch (*p) {
        case 'v': ctl()->verbosity++; break;
        case 'q': ctl()->verbosity--; break;
        case 't': ctl()->trace = !ctl()->trace; break;
        // Flags are flipped from their present value, so a letter turns off what the interface's
        // record has on.
        case 'l': ctl()->flags ^= CIF_LOOP; break;
        case 'r': ctl()->flags ^= CIF_SHUFFLE; break;
        case 's': ctl()->flags ^= CIF_SORT; break;
        case 'a': ctl()->flags ^= CIF_A; break;
        case 'x': ctl()->flags ^= CIF_X; break;
        case 'd': ctl()->flags ^= CIF_D; break;
        case 'u': ctl()->flags ^= CIF_U; break;
        case 'R': ctl()->flags ^= CIF_R; break;
        case 'C': ctl()->flags ^= CIF_C; break;
        default:
            ctlMessage(MSG_ERROR, LV_NORMAL, "Unknown interface option `%c'", *p);
            return 1;
        }
    }
    return 0;
}

// 'R' is not looked up as a tracer: the text after it joins a list, so several such options add up
// and the chosen tracer stays.
int selectWrdTracer(const char *text) {
    if (text[0] == 'R') {
        playerSettings().wrdReaderOptions.emplace_back(text + 1);
        return 0;
    }
    const WrdTracer *found = nullptr;
    for (const WrdTracer *const *t = wrdt_list; *t && text[0]; t++) {
        if ((*t)->id == text[0]) {
            found = *t;
            break;
        }
    }
    if (!found) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "WRD Tracer `%c' is not compiled in.", text[0]);
        return 1;
    }
    // Done after the lookup has succeeded, so an unknown letter leaves the earlier tracer and its
    // options in place. playStart later gives the stored text to openTracer.
    chooseWrdTracer(found);
    setSettingText(&playerSettings().wrdTracerOptions, text + 1);
    return 0;
}
