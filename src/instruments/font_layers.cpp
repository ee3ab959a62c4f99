// Preset tables: every preset zone is walked into its instrument's zones, the
// generator values of both levels are combined, and each resulting zone
// becomes a layer in the engine's units (ranges, root frequency, loop points,
// envelope times, pan, LFOs, filter).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/block_pool.h"
#include "common/int_convert.h"
#include "engine/tables.h"
#include "core/control.h"
#include "core/settings.h"
#include "instruments/banks.h"
#include "instruments/det_math.h"
#include "instruments/instrument_state.h"
#include "instruments/font_file.h"
#include "instruments/font_generators.h"
#include "instruments/font_presets.h"
#include "instruments/patch_loader.h"
#include "instruments/soundfont_registry.h"

namespace {

// Walk results: a zone made layers (or was passed over), the walk went too
// deep (which ends the preset), the zone has nothing to walk.
enum WalkResult { WALK_OK = 0, WALK_TOO_DEEP = 1, WALK_NOTHING = 2 };

constexpr int kMaxInstrumentDepth = 2;
constexpr double kLog2Of10 = 3.32192809488736234787;

struct Builder {
    SoundFontEntry *sf;
    const FontFile *file;
    const char *name;
    int version;
    int presetIndex;
    const FontPresetHeader *preset;
    int32_t kit;  // the exclusive-class kit number of the preset being built
};

// 2^(cents / 1200). Every real function here is a deterministic one, so the
// Linux and Windows builds make the same layers.
double centsRatio(double cents) { return detExp2(cents / 1200.0); }

double timecentsMs(int tc) { return 1000.0 * centsRatio(tc); }

int32_t noteFreq(int note) { return playerSettings().freqTable[note & 0x7F]; }

// The frequency of a key beyond the table: octaves above the top and below
// the bottom entry.
double keyFrequency(int k) {
    if (k >= 0 && k <= 127) return noteFreq(k);
    if (k > 127) return noteFreq(127) * detExp2((k - 127) / 12.0);
    return noteFreq(0) / detExp2(-k / 12.0);
}

int clampInt(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

bool excluded(const SoundFontEntry *sf, int bank, int preset, int key) {
    for (const FontPresetRule *r = sf->exclusions; r; r = r->next)
        if (fontRuleCovers(r->bank, r->preset, r->key, bank, preset, key)) return true;
    return false;
}

int orderFor(const SoundFontEntry *sf, int bank, int preset, int key) {
    for (const FontPresetRule *r = sf->orders; r; r = r->next)
        if (fontRuleCovers(r->bank, r->preset, r->key, bank, preset, key)) return r->order;
    return sf->order;
}

// One entry per preset header and key: a bank that holds the same bank and
// preset number twice keeps both, and the first in the file is the one found.
FontPresetEntry *entryFor(Builder &b, int bank, int preset, int key, int order) {
    SoundFontEntry *sf = b.sf;
    FontPresetEntry **p = &sf->presets[fontPresetBucket(bank, preset, key)];
    for (; *p; p = &(*p)->next)
        if ((*p)->bank == bank && (*p)->preset == preset && (*p)->key == key && (*p)->nameIndex == b.presetIndex)
            return *p;
    auto *e = static_cast<FontPresetEntry *>(newSegment(&sf->pool, sizeof(FontPresetEntry)));
    memset(e, 0, sizeof *e);
    e->bank = bank;
    e->preset = preset;
    e->key = key;
    e->order = order;
    e->nameIndex = b.presetIndex;
    *p = e;
    return e;
}

// Inserted after every layer whose file offset is not greater, so layers of
// one sample stay together in the order they were made.
void insertLayer(FontPresetEntry *e, FontLayer *l) {
    FontLayer **p = &e->layers;
    while (*p && (*p)->fileOffset <= l->fileOffset) p = &(*p)->next;
    l->next = *p;
    *p = l;
    e->layerCount++;
}

int32_t sustainFromCentibels(int cb) {
    int level;
    if (cb <= 0)
        level = 255;
    else if (cb >= 1000)
        level = 1;
    else
        level = truncToInt32(255.0 - 0.255 * cb);
    return level > 250 ? 250 : level;
}

// An unpitched sample (255) and the values the format calls illegal
// (128..254) play as key 60.
int originalKey(uint8_t pitch) { return pitch <= 127 ? pitch : 60; }

void setTuning(const Builder &b, const FontGenTable &t, const FontSampleHeader &s, FontLayer *l) {
    int scale = t.value[GEN_SCALE_TUNING];
    int root, tune;
    if (b.version == 1 && t.has(GEN_ROOT_KEY_V1)) {
        int v = t.value[GEN_ROOT_KEY_V1];
        root = v / 100;
        tune = -(v % 100);
        if (tune <= -50) {
            root += 1;
            tune += 100;
        }
        if (scale == 50) tune /= 2;
    } else {
        root = originalKey(s.originalPitch);
        tune = s.pitchCorrection;
    }
    if (t.has(GEN_OVERRIDING_ROOT_KEY)) root += t.value[GEN_OVERRIDING_ROOT_KEY] - originalKey(s.originalPitch);
    tune += scale * t.value[GEN_COARSE_TUNE] + scale * t.value[GEN_FINE_TUNE] / 100;
    if (root >= l->keyHigh + 60) root -= 60;
    // The pitch the modulation envelope holds at its sustain level. The LFO
    // depths swing around the pitch and do not move it.
    tune += t.value[GEN_MOD_ENV_TO_PITCH] * (1000 - t.value[GEN_MOD_ENV_SUSTAIN]) / 1000;
    l->scaleTuning = static_cast<int16_t>(scale);
    l->rootKey = static_cast<int16_t>(clampInt(root, -32768, 32767));
    l->tuneCents = static_cast<int16_t>(clampInt(tune, -32768, 32767));

    int k = root, n = tune;
    // Whole hundreds first, so a tuning far out of range needs no long loop.
    k -= n / 100;
    n %= 100;
    while (n <= -100) {
        k++;
        n += 100;
    }
    while (n > 0) {
        k--;
        n -= 100;
    }
    int j = (-n * 256) / 100;
    double f = bendFine(j) * keyFrequency(k);
    int32_t root32 = truncToInt32(f);
    l->sample.freqRoot = root32;
}

void setLfos(const FontGenTable &t, FontLayer *l) {
    Sample &sp = l->sample;
    if (t.has(GEN_MOD_LFO_TO_VOLUME)) {
        // The tremolo only lowers the level: a negative depth swings the
        // other way round by the same amount.
        int depth = 128 * t.value[GEN_MOD_LFO_TO_VOLUME] / 120;
        if (depth < 0) depth = -depth;
        sp.tremDepth = static_cast<uint8_t>(depth > 127 ? 127 : depth);
        l->tremRateMilliHz = truncToInt32(8176.0 * centsRatio(t.value[GEN_MOD_LFO_FREQ]));
        sp.tremSweepStep = 0;
    }
    if (t.has(GEN_VIB_LFO_TO_PITCH)) {
        int depth = 256 * t.value[GEN_VIB_LFO_TO_PITCH] / 400;
        if (depth < 0) depth = -depth;
        sp.vibDepth = static_cast<uint8_t>(depth > 255 ? 255 : depth);
        l->vibRateMilliHz = truncToInt32(8176.0 * centsRatio(t.value[GEN_VIB_LFO_FREQ]));
        sp.vibSweepStep = 0;
    }
}

void setFilter(const Builder &b, FontGenTable &t, FontLayer *l) {
    if (t.value[GEN_FILTER_FC] < 0) {
        t.value[GEN_FILTER_FC] = 0;
        t.set[GEN_FILTER_FC] = GEN_UNSET;
    }
    if (b.sf->cutoffOn && (t.has(GEN_FILTER_FC) || t.has(GEN_MOD_ENV_TO_FILTER))) {
        int c = (t.has(GEN_FILTER_FC) ? t.value[GEN_FILTER_FC] : 13500) +
                (t.has(GEN_MOD_ENV_TO_FILTER) ? t.value[GEN_MOD_ENV_TO_FILTER] : 0);
        l->cutoffHz = truncToInt32(8.176 * centsRatio(c));
    }
    if (b.sf->resoOn && t.has(GEN_FILTER_Q)) {
        double r = detExp2(t.value[GEN_FILTER_Q] / 400.0 * kLog2Of10) - 1.0;
        l->resonance = r < 0.0 ? 0.0 : r;
    }
}

int8_t panFrom(int v) {
    if (v < -500) return 0;
    if (v <= 500) return static_cast<int8_t>((127 * v + 63500) / 1000);
    return 127;
}

double attenuationFactor(const FontGenTable &t) {
    int cb = t.value[GEN_ATTENUATION];
    if (!t.has(GEN_ATTENUATION) || cb <= 0) return 1.0;
    if (cb > 956) return 0.0;
    return envelopeCurve()[127 - cb * 127 / 956];
}

void setEnvelopeTimes(const FontGenTable &t, FontLayer *l) {
    l->attackMs = timecentsMs(t.value[GEN_VOL_ENV_ATTACK]);
    l->holdMs = timecentsMs(t.value[GEN_VOL_ENV_HOLD]);
    l->decayMs = timecentsMs(t.value[GEN_VOL_ENV_DECAY]);
    l->releaseMs =
        playerSettings().releaseOverride ? playerSettings().releaseOverride : timecentsMs(t.value[GEN_VOL_ENV_RELEASE]);
    l->sustainLevel = sustainFromCentibels(t.value[GEN_VOL_ENV_SUSTAIN]);
}

// A compressed sample (SoundFont 3): start and end give the bytes of its Ogg
// Vorbis stream within the sample data, while the loop points count decoded
// frames from the sample's first frame, and so do the zone's offsets. Its
// decoded length is known only once the stream is decoded, when the
// instrument is built; the points wait in the layer until then.
bool placeCompressed(const Builder &b, const FontGenTable &t, const FontSampleHeader &s, FontLayer *l) {
    if (!(b.sf->sampleDataSize > 0 && s.start < s.end && s.end <= static_cast<uint32_t>(b.sf->sampleDataSize))) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: preset %d (%s): sample %s (bytes %u..%u) lies outside the %d bytes of sample data",
                   b.name, b.presetIndex, b.preset->name, s.name, s.start, s.end, b.sf->sampleDataSize);
        return false;
    }
    auto g = [&t](int gen) { return static_cast<int64_t>(t.value[gen]); };
    l->decoded.start = 32768 * g(GEN_START_COARSE) + g(GEN_START_OFFSET);
    l->decoded.endShift = 32768 * g(GEN_END_COARSE) + g(GEN_END_OFFSET);
    l->decoded.loopStart = 32768 * g(GEN_LOOP_START_COARSE) + g(GEN_LOOP_START_OFFSET) + s.loopStart;
    l->decoded.loopEnd = 32768 * g(GEN_LOOP_END_COARSE) + g(GEN_LOOP_END_OFFSET) + s.loopEnd;
    l->fileOffset = static_cast<int32_t>(b.sf->sampleDataPos + static_cast<int64_t>(s.start));
    l->byteSize = static_cast<int32_t>(s.end - s.start);
    return true;
}

// Zone values and sample header to a layer; false, after a message, when the
// zone cannot play (no data where it points, no rate, no pitch).
bool convertLayer(const Builder &b, FontGenTable &t, const FontSampleHeader &s, FontLayer *l) {
    Sample &sp = l->sample;
    auto g = [&t](int gen) { return static_cast<int64_t>(t.value[gen]); };
    l->sampleType = s.type;
    int mode = t.value[GEN_SAMPLE_MODES] & 3;
    l->loopMode = static_cast<int8_t>(mode);
    bool compressed = fontLayerCompressed(*l);
    unsigned fit = 0;
    int64_t start = 0, end = 0, loopStart = 0, loopEnd = 0, length = 0;
    sp.modeFlags = SMODE_WIDE;
    if (compressed) {
        if (!placeCompressed(b, t, s, l)) return false;
    } else {
        start = 32768 * g(GEN_START_COARSE) + g(GEN_START_OFFSET) + s.start;
        end = 32768 * g(GEN_END_COARSE) + g(GEN_END_OFFSET) + s.end;
        loopStart = 32768 * g(GEN_LOOP_START_COARSE) + g(GEN_LOOP_START_OFFSET) + s.loopStart;
        loopEnd = 32768 * g(GEN_LOOP_END_COARSE) + g(GEN_LOOP_END_OFFSET) + s.loopEnd;
        int64_t dataFrames = b.sf->sampleDataSize / 2;
        fit = fitFontLayer(l, start, end, loopStart, loopEnd, dataFrames, &length);
        if (fit & FONT_FIT_OUTSIDE) {
            ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: preset %d (%s): sample %s (%lld..%lld) lies outside the %lld sample points of the bank",
                       b.name, b.presetIndex, b.preset->name, s.name, static_cast<long long>(start),
                       static_cast<long long>(end), static_cast<long long>(dataFrames));
            return false;
        }
    }
    if (s.rate == 0 || s.rate > 0x7fffffffu) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: preset %d (%s): sample %s has a rate of %u Hz", b.name,
                   b.presetIndex, b.preset->name, s.name, s.rate);
        return false;
    }
    if (fit & FONT_FIT_SHORTENED)
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: sample %s shortened to %d samples", b.name, s.name,
                   kMaxSampleFrames);
    if (fit & FONT_FIT_LOOP_DROPPED) {
        int64_t playedEnd = end - start;
        if (playedEnd > kMaxSampleFrames) playedEnd = kMaxSampleFrames;
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: preset %d (%s): loop %lld..%lld of sample %s outside its data, not looped",
                   b.name, b.presetIndex, b.preset->name, static_cast<long long>(loopStart - start),
                   static_cast<long long>(loopEnd - start < playedEnd ? loopEnd - start : playedEnd), s.name);
    }
    sp.recordedRate = static_cast<int32_t>(s.rate);
    sp.gain = attenuationFactor(t) * b.sf->amp;
    // Loop until release, then play on to the end; samples that do not loop
    // get no envelope. A compressed sample keeps its times until its loop is
    // checked against the decoded data.
    if ((sp.modeFlags & SMODE_LOOP) || (compressed && (mode == 1 || mode == 3))) setEnvelopeTimes(t, l);
    if (!compressed) {
        l->fileOffset = static_cast<int32_t>(2 * start + b.sf->sampleDataPos);
        l->byteSize = static_cast<int32_t>(2 * length);
    }

    l->keyLow = static_cast<uint8_t>(t.lowByte(GEN_KEY_RANGE));
    l->keyHigh = static_cast<uint8_t>(t.highByte(GEN_KEY_RANGE));
    sp.freqLow = noteFreq(l->keyLow);
    sp.freqHigh = noteFreq(l->keyHigh);
    if (t.has(GEN_VEL_RANGE)) {
        sp.velLow = static_cast<int8_t>(t.lowByte(GEN_VEL_RANGE));
        sp.velHigh = static_cast<int8_t>(t.highByte(GEN_VEL_RANGE));
    }
    if (t.has(GEN_KEYNUM)) sp.fixedNote = static_cast<int8_t>(clampInt(t.value[GEN_KEYNUM], 0, 127));

    sp.pan = panFrom(t.value[GEN_PAN]);
    setFilter(b, t, l);
    setTuning(b, t, s, l);
    if (sp.freqRoot <= 0) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: preset %d (%s): sample %s has no usable root key (%d)", b.name,
                   b.presetIndex, b.preset->name, s.name, l->rootKey);
        return false;
    }
    setLfos(t, l);
    return true;
}

int makeLayers(Builder &b, FontGenTable &t) {
    const FontFile &file = *b.file;
    int sampleIndex = static_cast<uint16_t>(t.value[GEN_SAMPLE_ID]);
    if (sampleIndex >= file.sampleCount) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: preset %d (%s): sample %d beyond the %d samples", b.name,
                   b.presetIndex, b.preset->name, sampleIndex, file.sampleCount);
        return WALK_NOTHING;
    }
    const FontSampleHeader &s = file.samples[sampleIndex];
    if (s.type & FONT_SAMPLE_ROM) {
        ctlMessage(MSG_INFO, LV_DEBUG, "preset %d is ROM sample: 0x%x", b.presetIndex, s.type);
        return WALK_NOTHING;
    }
    int bank = b.preset->bank, preset = b.preset->preset;
    int keyLow = -1, keyHigh = -1;
    if (bank == kPercussionBank) {
        keyLow = t.lowByte(GEN_KEY_RANGE);
        keyHigh = t.highByte(GEN_KEY_RANGE);
    }
    FontLayer converted;
    memset(&converted, 0, sizeof converted);
    converted.sample.velHigh = 127;
    if (!convertLayer(b, t, s, &converted)) return WALK_NOTHING;

    bool made = false;
    for (int key = keyLow; key <= keyHigh; key++) {
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "SF make inst pridx=%d bank=%d preset=%d keynote=%d", b.presetIndex, bank,
                   preset, key);
        if (excluded(b.sf, bank, preset, key)) {
            ctlMessage(MSG_INFO, LV_DEBUG_SILLY, " * Excluded");
            continue;
        }
        FontPresetEntry *e = entryFor(b, bank, preset, key, orderFor(b.sf, bank, preset, key));
        auto *l = static_cast<FontLayer *>(newSegment(&b.sf->pool, sizeof(FontLayer)));
        *l = converted;
        if (bank == kPercussionBank) {
            l->sample.fixedNote = static_cast<int8_t>(key);
            if (t.has(GEN_KEYNUM)) l->sample.fixedNote = converted.sample.fixedNote;
            if (t.value[GEN_EXCLUSIVE_CLASS] > 0) {
                l->sample.exclusiveClass = t.value[GEN_EXCLUSIVE_CLASS];
                l->sample.exclusiveKit = b.kit;
            }
        }
        insertLayer(e, l);
        made = true;
    }
    return made ? WALK_OK : WALK_NOTHING;
}

bool isGlobalZone(const FontZone &z) { return !zoneHas(z, GEN_INSTRUMENT) && !zoneHas(z, GEN_SAMPLE_ID); }

int walkInstrument(Builder &b, const FontGenTable &p, int depth) {
    if (depth >= kMaxInstrumentDepth) {
        fputs("parse_layer: too deep instrument level\n", stderr);
        return WALK_TOO_DEEP;
    }
    const FontFile &file = *b.file;
    if (!p.has(GEN_INSTRUMENT)) return WALK_NOTHING;
    int index = static_cast<uint16_t>(p.value[GEN_INSTRUMENT]);
    // The last instrument header only ends the table.
    if (index >= file.instrumentCount - 1) {
        ctlMessage(MSG_WARNING, LV_VERBOSE, "%s: preset %d (%s): instrument %d beyond the %d instruments", b.name,
                   b.presetIndex, b.preset->name, index, file.instrumentCount > 0 ? file.instrumentCount - 1 : 0);
        return WALK_NOTHING;
    }
    const FontInstrumentHeader &inst = file.instruments[index];
    if (inst.zoneCount == 0) return WALK_NOTHING;
    int first = 0;
    const FontZone *global = nullptr;
    if (isGlobalZone(inst.zones[0])) {
        global = &inst.zones[0];
        first = 1;
    }
    for (int z = first; z < inst.zoneCount; z++) {
        const FontZone &zone = inst.zones[z];
        bool hasSample = zoneHas(zone, GEN_SAMPLE_ID);
        // A zone that names neither a sample nor an instrument of its own is
        // one the format says to ignore: walking it would only walk this
        // same instrument again.
        if (!hasSample && !zoneHas(zone, GEN_INSTRUMENT)) continue;
        FontGenTable t;
        clearGenTable(&t);
        if (global) applyZone(&t, *global, GEN_FROM_GLOBAL);
        applyZone(&t, zone, GEN_FROM_ZONE);
        if (hasSample) {
            applyGenDefaults(&t, b.version);
            mergePresetInto(&t, p, b.version);
            if (b.version == 1) convertVersion1Units(&t);
            if (genRangesValid(t)) makeLayers(b, t);
        } else {
            mergePresetInto(&t, p, b.version);
            if (!genRangesValid(t)) continue;
            int r = walkInstrument(b, t, depth + 1);
            if (r != WALK_OK && r != WALK_NOTHING) return r;
        }
    }
    return WALK_OK;
}

void buildPreset(Builder &b) {
    const FontPresetHeader &h = *b.preset;
    if (h.zoneCount == 0) return;
    int first = 0;
    const FontZone *global = nullptr;
    if (isGlobalZone(h.zones[0])) {
        global = &h.zones[0];
        first = 1;
    }
    for (int z = first; z < h.zoneCount; z++) {
        FontGenTable p;
        clearGenTable(&p);
        if (global) applyZone(&p, *global, GEN_FROM_GLOBAL);
        applyZone(&p, h.zones[z], GEN_FROM_ZONE);
        int r = walkInstrument(b, p, 0);
        if (r == WALK_TOO_DEEP) return;
    }
}

}  // namespace

unsigned fitFontLayer(FontLayer *l, int64_t start, int64_t end, int64_t loopStart, int64_t loopEnd,
                      int64_t dataFrames, int64_t *length) {
    if (!(0 <= start && start < end && end <= dataFrames)) return FONT_FIT_OUTSIDE;
    unsigned fit = 0;
    Sample &sp = l->sample;
    int64_t n = end - start;
    if (n > kMaxSampleFrames) {
        n = kMaxSampleFrames;
        fit |= FONT_FIT_SHORTENED;
    }
    loopStart -= start;
    loopEnd -= start;
    if (loopEnd > n) loopEnd = n;
    bool loops = l->loopMode == 1 || l->loopMode == 3;
    if (loops && !(0 <= loopStart && loopStart < loopEnd && loopEnd <= n)) {
        fit |= FONT_FIT_LOOP_DROPPED;
        loops = false;
    }
    sp.modeFlags &= static_cast<uint8_t>(~(SMODE_LOOP | SMODE_HOLD | SMODE_ENVELOPE));
    if (loops) {
        sp.modeFlags |= SMODE_LOOP | SMODE_HOLD | SMODE_ENVELOPE;
        // The data the engine gets of a sample that loops until release and
        // then plays on ends at the loop end.
        if (l->loopMode == 3) n = loopEnd;
    } else {
        loopStart = loopEnd = 0;
        l->attackMs = l->holdMs = l->decayMs = l->releaseMs = 0.0;
        l->sustainLevel = 0;
    }
    sp.dataEnd = static_cast<int32_t>(n << 12);
    sp.loopBegin = static_cast<int32_t>(loopStart << 12);
    sp.loopEnd = static_cast<int32_t>(loopEnd << 12);
    *length = n;
    return fit;
}

int fontPresetBucket(int bank, int preset, int key) {
    uint32_t h = static_cast<uint32_t>(bank) ^ static_cast<uint32_t>(preset) ^ static_cast<uint32_t>(key);
    return static_cast<int>(h % kFontPresetBuckets);
}

bool fontRuleCovers(int ruleBank, int rulePreset, int ruleKey, int bank, int preset, int key) {
    return ruleBank == bank && (rulePreset == -1 || rulePreset == preset) && (ruleKey == -1 || ruleKey == key);
}

void buildFontPresets(SoundFontEntry *sf, const FontFile &file, const char *name) {
    Builder b{};
    b.sf = sf;
    b.file = &file;
    b.name = name;
    b.version = file.version == 1 ? 1 : 2;
    for (int i = 0; i < file.presetCount; i++) {
        const FontPresetHeader &h = file.presets[i];
        if (h.bank == kPercussionBank) {
            ensureBank(1, h.preset);
        } else {
            if (excluded(sf, h.bank, h.preset, -1)) continue;
            ensureBank(0, h.bank);
        }
        // Banks and presets beyond what a slot can name are never asked for.
        if (h.bank > kPercussionBank || h.preset > 127) continue;
        b.presetIndex = i;
        b.preset = &h;
        b.kit = instrumentState().nextKit++;
        buildPreset(b);
    }
}

const FontPresetEntry *findFontPreset(const SoundFontEntry *sf, int bank, int preset, int key, int order) {
    if (key == -1) {
        // Any key: the entries of a percussion preset spread over the buckets.
        for (const FontPresetEntry *const &bucket : sf->presets)
            for (const FontPresetEntry *e = bucket; e; e = e->next)
                if (e->bank == bank && e->preset == preset && (order == -1 || e->order == order)) return e;
        return nullptr;
    }
    for (const FontPresetEntry *e = sf->presets[fontPresetBucket(bank, preset, key)]; e; e = e->next)
        if (e->bank == bank && e->preset == preset && e->key == key && (order == -1 || e->order == order)) return e;
    return nullptr;
}
