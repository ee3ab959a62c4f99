// Building SoundFont instruments: samples from layers, the data read lazily
// from the open bank, the cutoff lowpass, antialiasing and shared data.
#include "instruments/font_build.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/byte_reader.h"
#include "stream/file_search.h"
#include "core/control.h"
#include "core/settings.h"
#include "instruments/banks.h"
#include "instruments/det_math.h"
#include "instruments/instrument_state.h"
#include "instruments/font_compressed.h"
#include "instruments/font_file.h"
#include "instruments/patch_loader.h"
#include "instruments/sample_prep.h"
#include "instruments/soundfont_registry.h"
#include "stream/url.h"

namespace {

constexpr double kLn2 = 0.69314718055994530942;
// Sample points converted per piece while reading.
constexpr size_t kReadPiece = 32768;

int64_t atLeastOne(int64_t v) { return v < 1 ? 1 : v; }

int32_t clamp32(int64_t v) { return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v); }

// Envelope rate for level a (0 counts as 255) over t ms.
int32_t stageRate(int32_t a, double ms, const FontBuildParams &p) {
    return envelopeRateOver(a == 0 ? 255 : a, ms, p.outputRate, p.controlRatio, p.fastDecay);
}

void setEnvelope(Sample *sp, const FontLayer &l, const FontBuildParams &p) {
    const int32_t levels[6] = {255, 250, l.sustainLevel, 5, 4, 4};
    for (int k = 0; k < 6; k++) sp->envLevel[k] = levels[k] << 22;
    sp->envRate[0] = stageRate(255, l.attackMs, p);
    sp->envRate[1] = stageRate(5, l.holdMs, p);
    sp->envRate[2] = stageRate(250 - l.sustainLevel, l.decayMs, p);
    sp->envRate[3] = stageRate(255, l.releaseMs, p);
    sp->envRate[4] = sp->envRate[5] = 200 << 22;
}

// LFO rates from the bank's frequencies: the vibrato takes 64 steps per cycle
// (a step every vibStepSamples output samples), the tremolo phase has 32768
// units per cycle and moves once per control step.
void setLfoSteps(Sample *sp, const FontLayer &l, const FontBuildParams &p) {
    sp->vibStepSamples = 0;
    if (sp->vibDepth && l.vibRateMilliHz > 0)
        sp->vibStepSamples =
            clamp32(atLeastOne(static_cast<int64_t>(p.outputRate) * 1000 / (64 * static_cast<int64_t>(l.vibRateMilliHz))));
    sp->tremPhaseStep = 0;
    if (sp->tremDepth && l.tremRateMilliHz > 0)
        sp->tremPhaseStep = clamp32(atLeastOne(static_cast<int64_t>(l.tremRateMilliHz) * 32768 * p.controlRatio /
                                               (static_cast<int64_t>(p.outputRate) * 1000)));
}

bool loops(const Sample &s) { return (s.modeFlags & SMODE_LOOP) != 0; }

// Data a fixed-note sample that does not loop was converted to its note:
// nobody else can play it.
bool preResampled(const Sample &s) { return s.fixedNote && !loops(s); }

// An earlier sample of the instrument whose data this one can play: the same
// bytes of the bank, filtered the same way, and at least as long.
const Sample *lenderFor(const Instrument *ip, int i, const FontLayer *const *layers, const FontBuildParams &p) {
    const Sample &s = ip->samples[i];
    const FontLayer &l = *layers[i];
    for (int j = 0; j < i; j++) {
        const Sample &o = ip->samples[j];
        if (!o.pcm) break;
        const FontLayer &ol = *layers[j];
        if (ol.fileOffset != l.fileOffset || ol.cutoffHz != l.cutoffHz || ol.resonance != l.resonance) continue;
        // Compressed layers share a stream's data when they start at the same frame of it.
        if (fontLayerCompressed(ol) != fontLayerCompressed(l) || ol.decoded.start != l.decoded.start) continue;
        if (p.antialiasing && (o.dataEnd != s.dataEnd || o.recordedRate != s.recordedRate)) continue;
        if (preResampled(o) || o.dataEnd < s.dataEnd) continue;
        return &o;
    }
    return nullptr;
}

// What every sample's data goes through once it is read or decoded: the
// guard point, the cutoff lowpass, antialiasing and the conversion of a
// fixed-note sample to its note.
void finishSampleData(Sample *sp, const FontLayer &l, int32_t frames, const FontBuildParams &p) {
    int16_t *pcm = sp->pcm;
    pcm[frames] = pcm[frames - 1];
    if (l.cutoffHz > 0) {
        ctlMessage(MSG_INFO, LV_DEBUG, " * Filter: cutoff=%dHz resonance=%g", l.cutoffHz, l.resonance);
        fontLowpass(pcm, frames, l.cutoffHz, l.resonance, sp->recordedRate);
        pcm[frames] = pcm[frames - 1];
    }
    if (p.antialiasing) {
        antialiasSample(pcm, frames, sp->recordedRate, p.outputRate);
        pcm[frames] = pcm[frames - 1];
    }
    if (preResampled(*sp) && instrumentState().patchPreResampleHook) instrumentState().patchPreResampleHook(sp);
}

void freeBuilt(Instrument *ip, int count) {
    for (int j = 0; j < count; j++)
        if (ip->samples[j].ownsPcm == 1) free(ip->samples[j].pcm);
    free(ip->samples);
    free(ip);
}

}  // namespace

FontBuildParams fontBuildParams() {
    FontBuildParams p;
    p.outputRate = loaderOutputRate();
    p.controlRatio = loaderControlRatio();
    p.fastDecay = playerSettings().fastDecay;
    p.antialiasing = playerSettings().antialiasing;
    return p;
}

bool readFontSampleData(SoundFontEntry *sf, const FontLayer &layer, int16_t *out) {
    UrlStream *s = sf->file ? sf->file->url : nullptr;
    size_t frames = static_cast<size_t>(layer.byteSize) / 2;
    if (!s || streamSeek(s, layer.fileOffset, 0) < 0) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: can't seek to the sample data at %d", sf->fileName, layer.fileOffset);
        return false;
    }
    ByteReader r(s, static_cast<size_t>(layer.byteSize));
    for (size_t done = 0; done < frames;) {
        size_t n = frames - done < kReadPiece ? frames - done : kReadPiece;
        const uint8_t *b = r.take(2 * n);
        if (!b) {
            ctlMessage(MSG_ERROR, LV_NORMAL, "%s: the sample data at %d ends after %d of %d bytes", sf->fileName,
                       layer.fileOffset, static_cast<int>(2 * done), layer.byteSize);
            return false;
        }
        for (size_t k = 0; k < n; k++)
            out[done + k] = static_cast<int16_t>(static_cast<uint16_t>(b[2 * k] | (b[2 * k + 1] << 8)));
        done += n;
    }
    return true;
}

void fontLowpass(int16_t *data, int32_t count, int32_t cutoffHz, double resonance, int32_t sampleRate) {
    if (count <= 0 || sampleRate <= 0) return;
    if (2.0 * sampleRate < cutoffHz) {
        ctlMessage(MSG_WARNING, LV_NORMAL, "Lowpass: center freq must be < data rate * 2");
        return;
    }
    // A cutoff at or above half the data rate has nothing to remove, and the
    // stages do not stay stable up there.
    if (2.0 * cutoffHz >= sampleRate) return;
    double f = 2.0 * cutoffHz / sampleRate;
    double k = 3.6 * f - 1.6 * f * f - 1.0;
    double p = (k + 1.0) / 2.0;
    double scale = detExp2(1.386249 * (1.0 - p) / kLn2);
    double r = scale * resonance / 4.0;
    // The stages work on values of full scale 1.0.
    const double in = 1.0 / 32768.0;
    double y1 = 0, y2 = 0, y3 = 0, y4 = data[0] * in;
    double oldx = 0, oldy1 = 0, oldy2 = 0, oldy3 = 0;
    for (int32_t i = 0; i < count; i++) {
        double x = data[i] * in - r * y4;
        y1 = (x + oldx) * p - y1 * k;
        y2 = (y1 + oldy1) * p - y2 * k;
        y3 = (y2 + oldy2) * p - y3 * k;
        y4 = (y3 + oldy3) * p - y4 * k;
        y4 = y4 - y4 * y4 * y4 * 0.166667;
        oldx = x;
        oldy1 = y1;
        oldy2 = y2;
        oldy3 = y3;
        double v = y4 * 32768.0;
        data[i] = static_cast<int16_t>(v > 32767.0 ? 32767 : v < -32768.0 ? -32768 : static_cast<int32_t>(v));
    }
}

Instrument *buildFontInstrument(SoundFontEntry *sf, const FontPresetEntry *e, const FontBuildParams &p) {
    const char *name = e->nameIndex < sf->presetNameCount ? sf->presetNames[e->nameIndex] : "";
    if (e->bank == kPercussionBank)
        ctlMessage(MSG_INFO, LV_NOISY, "Loading SF Drumset %d %d: %s", e->preset + programBase(), e->key, name);
    else
        ctlMessage(MSG_INFO, LV_NOISY, "Loading SF Tonebank %d %d: %s", e->bank, e->preset + programBase(), name);
    if (e->layerCount <= 0 || p.outputRate <= 0 || p.controlRatio <= 0) return nullptr;

    auto *ip = static_cast<Instrument *>(safe_malloc(sizeof(Instrument)));
    ip->kind = INSTR_FONT;
    ip->title = const_cast<char *>(name);
    ip->sampleCount = e->layerCount;
    size_t bytes = sizeof(Sample) * static_cast<size_t>(e->layerCount);
    ip->samples = static_cast<Sample *>(safe_large_malloc(bytes));
    memset(ip->samples, 0, bytes);
    auto **layers = static_cast<const FontLayer **>(
        safe_large_malloc(sizeof(FontLayer *) * static_cast<size_t>(e->layerCount)));
    FontCompressedSamples compressed(sf, e->layerCount);
    auto fail = [&](int built, int16_t *pcm) -> Instrument * {
        free(pcm);
        free(layers);
        freeBuilt(ip, built);
        return nullptr;
    };

    int i = 0;
    for (const FontLayer *l = e->layers; l && i < e->layerCount; l = l->next, i++) {
        layers[i] = l;
        Sample *sp = &ip->samples[i];
        ctlMessage(MSG_INFO, LV_DEBUG, "[%d] Rate=%d LV=%d HV=%d Low=%d Hi=%d Root=%d Pan=%d", l->fileOffset,
                   l->sample.recordedRate, l->sample.velLow, l->sample.velHigh, l->sample.freqLow,
                   l->sample.freqHigh, l->sample.freqRoot, l->sample.pan);
        // A compressed layer learns where its data lies from its stream.
        bool isCompressed = fontLayerCompressed(*l);
        FontLayer fitted;
        const FontLayer *use = l;
        int64_t length = l->byteSize / 2;
        if (isCompressed) {
            if (!compressed.place(i, layers, &fitted, &length)) return fail(i, nullptr);
            use = &fitted;
        }
        *sp = use->sample;
        sp->pcm = nullptr;
        sp->ownsPcm = 0;
        setLfoSteps(sp, *use, p);
        setEnvelope(sp, *use, p);

        if (i > 0 && (sp->fixedNote || loops(*sp))) {
            if (const Sample *lender = lenderFor(ip, i, layers, p)) {
                sp->pcm = lender->pcm;
                ctlMessage(MSG_INFO, LV_DEBUG, " * Cached");
                continue;
            }
        }

        int32_t frames = static_cast<int32_t>(length);
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Data: %d %d V=%g, envofs: %d %d %d %d %d %d", l->fileOffset,
                   l->fileOffset + l->byteSize, sp->gain, sp->envLevel[0] >> 22, sp->envLevel[1] >> 22,
                   sp->envLevel[2] >> 22, sp->envLevel[3] >> 22, sp->envLevel[4] >> 22, sp->envLevel[5] >> 22);
        auto *pcm = static_cast<int16_t *>(safe_large_malloc((static_cast<size_t>(frames) + 1) * sizeof(int16_t)));
        if (isCompressed) {
            // Decoded with the instrument's other streams, below.
            if (!compressed.request(i, *l, length, pcm)) return fail(i, pcm);
            pcm[frames] = 0;
            sp->pcm = pcm;
            sp->ownsPcm = 1;
            continue;
        }
        if (!readFontSampleData(sf, *l, pcm)) return fail(i, pcm);
        sp->pcm = pcm;
        sp->ownsPcm = 1;
        finishSampleData(sp, *l, frames, p);
    }
    if (!compressed.decodeRequested()) return fail(i, nullptr);
    for (int k = 0; k < i; k++)
        if (fontLayerCompressed(*layers[k]) && ip->samples[k].ownsPcm == 1)
            finishSampleData(&ip->samples[k], *layers[k], ip->samples[k].dataEnd >> 12, p);
    free(layers);
    return ip;
}
