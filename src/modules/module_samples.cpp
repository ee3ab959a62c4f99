// Special patches from module samples.
#include "modules/module_samples.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "common/message.h"
#include "engine/tables.h"
#include "core/settings.h"
#include "instruments/default_instrument.h"
#include "instruments/patch_loader.h"
#include "instruments/sample_prep.h"
#include "modules/mikmod_bridge.h"
#include "modules/voice_layer.h"
#include "textcode/text_code.h"

namespace {

constexpr int kSampleNameLength = 22;
constexpr double kReleaseMs = 80.0;
constexpr int kCentrePan = 64;

// 20.12 positions hold 0..524287 whole frames; a shortened sample is kept
// just below that.
constexpr double kShortenedFrames = 524286.0;

// Rounds to the nearest whole value with exact halves going down: 2.5 gives 2 and -2.5 gives -3.
// The limits are symmetric, so -32768 is never produced.
int32_t clampFrame(double y) {
    if (y > 32767.0) y = 32767.0;
    if (y < -32767.0) y = -32767.0;
    return static_cast<int32_t>(std::ceil(y - 0.5));
}

// 0 <= loopBegin < loopEnd <= dataEnd, or the sample does not loop.
void keepLoopInside(Sample *sp) {
    // The end is cut first because the start is then compared with it. An empty loop loses both
    // loop flags. All three positions must be in the same unit; the import calls this once they
    // are 20.12.
    if (sp->loopEnd > sp->dataEnd) sp->loopEnd = sp->dataEnd;
    if (sp->loopBegin < 0) sp->loopBegin = 0;
    if (sp->loopBegin > sp->loopEnd) sp->loopBegin = sp->loopEnd;
    if (sp->loopBegin >= sp->loopEnd) sp->modeFlags &= static_cast<uint8_t>(~(SMODE_LOOP | SMODE_BIDIR));
}

char *sampleName(const char *name) {
    // The extra byte stays zero, so a name that fills all 22 bytes is still terminated after
    // strncpy.
    char buffer[kSampleNameLength + 1] = {0};
    if (name) strncpy(buffer, name, kSampleNameLength);
    convertText(buffer, nullptr, sizeof buffer, nullptr, "ASCII");
    return buffer[0] ? safe_strdup(buffer) : nullptr;
}

uint8_t modeFlagsOf(const ModuleSampleData &d) {
    // Starts with the unsigned bit set, so the XOR for a signed source clears it, while the later
    // XORs set bits that start clear. A signed, 16-bit, looping source gives LOOP, WIDE and
    // ENVELOPE.
    uint8_t m = SMODE_UNSIGNED;
    if (d.sourceSigned) m ^= SMODE_UNSIGNED;
    if (d.loops) m ^= SMODE_LOOP;
    if (d.bidirectional) m ^= SMODE_BIDIR;
    if (d.reversed) m ^= SMODE_BACKWARD;
    if (d.sourceWide) m ^= SMODE_WIDE;
    return static_cast<uint8_t>(m | SMODE_ENVELOPE);
}

}  // namespace

int32_t envelope_rate(int32_t level, double ms) {
    // The floor also keeps a time of 0 from dividing by zero below.
    if (ms < 6.0) ms = 6.0;
    // Level 0 counts as 255. The shift is done in 32 bits, so levels above 511 would overflow.
    const double l = static_cast<double>((level ? level : 255) << 22);
    // Envelope change per control step: at output rate 44100 and control ratio 44, level 255 over
    // 80 ms gives about 13.3 million, which covers the range in about 80 steps.
    double rate = 1000.0 * (l / loaderOutputRate()) * loaderControlRatio() / ms;
    if (playerSettings().fastDecay) rate *= 2.0;
    return truncToInt32(rate);
}

// Takes dataEnd and the loop points in whole frames and leaves them in 20.12, so the caller must
// not shift them itself. With 1048572 frames at rate 8000, newRate is 4000, k is 0.5, s is 2 and
// 524286 frames remain.
void resample_long_sample(Sample *sp) {
    const int32_t n = sp->dataEnd;
    const int32_t rate = sp->recordedRate;
    int32_t newRate = static_cast<int32_t>(rate * (kShortenedFrames / n));
    if (newRate < 1) newRate = 1;
    // Both ratios come from the truncated integer rate, not the ideal one, so the data matches the
    // recordedRate stored below.
    const float k = static_cast<float>(newRate) / static_cast<float>(rate);
    const float s = static_cast<float>(rate) / static_cast<float>(newRate);
    const int32_t m = static_cast<int32_t>(static_cast<double>(n) * k);
    ctlMessage(MSG_INFO, LV_NORMAL, "Sample too large (%ld): resampling down to %ld samples", static_cast<long>(n),
               static_cast<long>(m));

    const int16_t *old = sp->pcm;  // n frames and a guard frame that repeats the last
    int16_t *out = static_cast<int16_t *>(safe_malloc((static_cast<size_t>(m) + 2) * sizeof(int16_t)));
    memset(out, 0, (static_cast<size_t>(m) + 2) * sizeof(int16_t));
    out[0] = old[0];
    for (int32_t i = 1; i < m; i++) {
        const double x = i * static_cast<double>(s);
        const int32_t j = static_cast<int32_t>(x);
        const double f = x - j;
        // Cubic interpolation between b and c. The furthest read, old[j + 2], is at most old[n],
        // the guard frame. For 0, 10, 20, 30 and f = 0.5 it yields 15.
        if (j < n - 1) {
            const double a = old[j - 1], b = old[j], c = old[j + 1], d = old[j + 2];
            const double y = ((6.0 * b + f * 0.25 * (5.0 * a + 7.0 * c - 11.0 * b - d) * (f - 2.0)) * (1.0 - f) +
                              f * (6.0 * c + 0.25 * (5.0 * d + 7.0 * b - 11.0 * c - a) * (f + 1.0) * (f - 1.0))) /
                             6.0;
            // The cubic can overshoot its neighbours, hence the clamp; the linear step below
            // cannot.
            out[i] = static_cast<int16_t>(clampFrame(y));
        } else if (j == n - 1) {
            out[i] = static_cast<int16_t>(std::ceil(old[n - 1] + f * (old[n] - old[n - 1]) - 0.5));
        } else {
            out[i] = old[n];
        }
    }
    out[m] = out[m + 1] = out[m - 1];
    // The old data is read until the loop ends, so it is released only here, and only if the
    // sample owns it.
    if (sp->ownsPcm) free(sp->pcm);
    sp->pcm = out;
    sp->ownsPcm = 1;
    sp->recordedRate = newRate;
    sp->dataEnd = m << 12;
    sp->loopBegin = static_cast<int32_t>(4096.0 * sp->loopBegin * k);
    sp->loopEnd = static_cast<int32_t>(4096.0 * sp->loopEnd * k);
}

// Fills slot i from samples[i - 1] and returns the highest slot filled, or 0 if none.
int import_module_samples(ModuleSampleData *samples, int count) {
    int highest = 0, beyond = 0;
    for (int i = 1; i <= count; i++) {
        ModuleSampleData &d = samples[i - 1];
        if (!d.pcm || d.length <= 0) continue;
        if (i >= kSpecialPatchCount) {
            // The record keeps its pcm, so the module still frees it.
            beyond++;
            continue;
        }
        ctlMessage(MSG_INFO, LV_DEBUG, "MOD Sample %d (%.22s)", i, d.name ? d.name : "");
        freeSpecialPatches(i);
        SpecialPatch *patch = static_cast<SpecialPatch *>(safe_malloc(sizeof(SpecialPatch)));
        memset(patch, 0, sizeof *patch);
        patch->kind = INSTR_MOD;
        patch->sampleCount = 1;
        patch->samples = static_cast<Sample *>(safe_malloc(sizeof(Sample)));
        memset(patch->samples, 0, sizeof(Sample));
        patch->name = sampleName(d.name);
        patch->startOffset = 0;
        specialPatches()[i] = patch;

        Sample *sp = patch->samples;
        sp->pcm = d.pcm;
        sp->ownsPcm = 1;
        // Ownership has moved to the patch. The null also tells import_module that this sample was
        // taken and can be played.
        d.pcm = nullptr;
        sp->dataEnd = d.length;
        sp->loopBegin = d.loopStart;
        sp->loopEnd = d.loopEnd;
        sp->modeFlags = modeFlagsOf(d);
        for (int e = 0; e < 3; e++) sp->envLevel[e] = kEnvFullScale;
        sp->envRate[0] = envelope_rate(255, 0.0);
        sp->envRate[3] = envelope_rate(255, kReleaseMs);
        // Each halving halves the rate, so 2 halvings give a quarter of it; counts outside 1 to 30
        // leave it unchanged.
        sp->recordedRate = kModuleSampleRate >> (d.halvings > 0 && d.halvings < 31 ? d.halvings : 0);
        sp->freqLow = 0;
        sp->freqHigh = 2147483647;
        sp->freqRoot = builtinNoteFrequency(kModuleRootNote);
        sp->gain = 1.0;
        sp->pan = kCentrePan;
        sp->velLow = 0;
        sp->velHigh = 127;

        if (sp->dataEnd < kLongSampleFrames) {
            sp->loopBegin <<= 12;
            sp->loopEnd <<= 12;
            sp->dataEnd <<= 12;
        } else {
            resample_long_sample(sp);
        }
        keepLoopInside(sp);
        // Runs after any resampling, since it needs the final rate and the length in whole frames.
        if (playerSettings().antialiasing)
            antialiasSample(sp->pcm, sp->dataEnd >> 12, sp->recordedRate, loaderOutputRate());
        highest = i;
    }
    if (beyond > 0)
        ctlMessage(MSG_WARNING, LV_NORMAL, "%d module samples beyond number %d skipped: only %d can be played", beyond,
                   kSpecialPatchCount - 1, kSpecialPatchCount - 1);
    return highest;
}
