// Defining one tone-bank or drum-set slot from a patch word (or "%font" and
// its SoundFont preset) and the patch options that follow it.
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "host/config_internal.h"
#include "host/options.h"
#include "instruments/banks.h"

namespace {

constexpr int kMaxAmp = 800;

bool nameIs(const char *name, size_t len, const char *want) {
    return strlen(want) == len && memcmp(name, want, len) == 0;
}

// The value of "pan": center, left, right, or -100..100 mapped onto 0..127.
bool panValue(const char *v, int *out) {
    if (strcmp(v, "center") == 0) {
        *out = 64;
    } else if (strcmp(v, "left") == 0) {
        *out = 0;
    } else if (strcmp(v, "right") == 0) {
        *out = 127;
    } else {
        // Only a number counts: a word like "x" would otherwise convert to 0
        // and mean the centre.
        if (v[0] != '-' && !startsWithDigit(v)) return false;
        long long k = (static_cast<long long>(parseLeadingInt(v)) * 100 + 10000) / 157;
        if (k < 0 || k > 127) return false;
        *out = static_cast<int>(k);
    }
    return true;
}

// Applies one option word; false after reporting a bad one.
bool applyPatchOption(ConfigReader &r, ToneBankEntry *e, const char *word) {
    const char *eq = strchr(word, '=');
    if (!eq) {
        configError(r, "bad patch option %s", word);
        return false;
    }
    size_t len = static_cast<size_t>(eq - word);
    const char *v = eq + 1;
    if (nameIs(word, len, "amp")) {
        int a = parseLeadingInt(v);
        if (!startsWithDigit(v) || a < 0 || a > kMaxAmp) {
            configError(r, "amplification must be between 0 and %d", kMaxAmp);
            return false;
        }
        e->ampOverride = static_cast<int16_t>(a);
    } else if (nameIs(word, len, "note")) {
        int n = parseLeadingInt(v);
        if (!startsWithDigit(v) || n < 0 || n > 127) {
            configError(r, "note must be between 0 and 127");
            return false;
        }
        e->noteOverride = static_cast<int8_t>(n);
    } else if (nameIs(word, len, "pan")) {
        int p;
        if (!panValue(v, &p)) {
            configError(r, "panning must be left, right, center, or between -100 and 100");
            return false;
        }
        e->panOverride = static_cast<int8_t>(p);
    } else if (nameIs(word, len, "keep")) {
        if (strcmp(v, "env") == 0) {
            e->envStrip = 0;
        } else if (strcmp(v, "loop") == 0) {
            e->loopStrip = 0;
        } else {
            configError(r, "keep must be env or loop");
            return false;
        }
    } else if (nameIs(word, len, "strip")) {
        if (strcmp(v, "env") == 0) {
            e->envStrip = 1;
        } else if (strcmp(v, "loop") == 0) {
            e->loopStrip = 1;
        } else if (strcmp(v, "tail") == 0) {
            e->tailStrip = 1;
        } else {
            configError(r, "strip must be env, loop, or tail");
            return false;
        }
    } else if (nameIs(word, len, "comm")) {
        setEntryLabel(e, v);
    } else {
        configError(r, "bad patch option %s", word);
        return false;
    }
    return true;
}

// "%font" file bank preset [key]: fills the SoundFont part of the slot and
// returns the index of the first option word, or -1 after an error.
int defineFontPreset(ConfigReader &r, ToneBankEntry *e, char **w, int wordCount) {
    if (wordCount < 4) {
        configError(r, "Syntax error");
        return -1;
    }
    int bank = parseLeadingInt(w[2]);
    int preset = numberLessBase(w[3]);
    int key = -1;
    int first = 4;
    if (bank == 128) {
        if (wordCount < 5) {
            configError(r, "Syntax error");
            return -1;
        }
        key = parseLeadingInt(w[4]);
        first = 5;
    } else if (wordCount > 4 && startsWithDigit(w[4])) {
        key = parseLeadingInt(w[4]);
        first = 5;
    }
    // The slot stores these in bytes: a value outside them would name another preset.
    if (bank < 0 || bank > 128) {
        configError(r, "%%font bank must be between 0 and 128");
        return -1;
    }
    if (preset < 0 || preset > 127) {
        configError(r, "%%font preset must be between %d and %d", programBase(), programBase() + 127);
        return -1;
    }
    if (key < -1 || key > 127) {
        configError(r, "%%font key must be between 0 and 127");
        return -1;
    }
    e->fileName = safe_strdup(w[1]);
    e->source = 1;
    e->sfBank = static_cast<uint8_t>(bank);
    e->sfPreset = static_cast<int8_t>(preset);
    e->noteOverride = static_cast<int8_t>(key);
    return first;
}

}  // namespace

void defineToneBankEntry(ConfigReader &r, ToneBank *bank, int index, char **w, int wordCount) {
    ToneBankEntry *e = &bank->slots[index];
    free(e->fileName);
    e->fileName = nullptr;
    e->tailStrip = e->envStrip = e->loopStrip = -1;
    e->panOverride = e->noteOverride = -1;
    e->ampOverride = -1;

    int first;
    if (strcmp(w[0], "%font") != 0) {
        e->source = 0;
        e->fileName = safe_strdup(w[0]);
        first = 1;
    } else {
        first = defineFontPreset(r, e, w, wordCount);
        if (first < 0) return;
    }
    for (int i = first; i < wordCount; i++)
        if (!applyPatchOption(r, e, w[i])) return;
    if (!e->label) e->label = safe_strdup(e->fileName);
}
