// Pitch estimation. The transform tables are built with deterministic
// functions, so a module sample gets the same root on every platform.
#include "instruments/pitch_estimate.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "instruments/det_math.h"
#include "instruments/instrument_state.h"

namespace {

// Estimates the pitch of a sample in Hz from its spectrum. estimatePitch transforms the start of
// the sample, groups the bins by note and clears the weak notes. If the lowest three peaks among
// the notes form a known triad, its root is chosen; otherwise a second transform, over the
// logarithm of the spectrum, scores the notes that are left. The result is the weighted centre of
// the chosen note's bins, or 260 Hz where no note can be chosen. Buffers and tables live in the
// instrument state and are rebuilt when the transform size changes.
constexpr int kNotes = kPitchNotes;
constexpr double kPi = 3.14159265358979323846;

void releaseWork() {
    PitchWork &W = instrumentState().pitchWork;
    free(W.input);
    free(W.magnitude);
    free(W.cepIn);
    free(W.power);
    free(W.re);
    free(W.im);
    free(W.cosTable);
    free(W.sinTable);
    free(W.binNote);
    W = PitchWork();
}

double *doubles(int n) { return static_cast<double *>(safe_large_malloc(sizeof(double) * static_cast<size_t>(n))); }

// Nearest note of a frequency: round(12 log2(F / 440) + 69), limited to 0..127.
int nearestNote(double f) {
    if (!(f > 0.0)) return 0;
    // The offset already includes -0.5, so ceil does the rounding: 440 Hz gives about 68.5 and so
    // 69, 453 Hz gives just over 69 and so 70.
    double v = std::ceil(17.312339782714844 * detLog(f) - 36.87631607055664);
    if (v < 0) return 0;
    if (v > 127) return 127;
    return static_cast<int>(v);
}

double noteFreq(int n) { return 440.0 * detExp2((n - 69) / 12.0); }
double noteLow(int n) { return noteFreq(n) * detExp2(-1.0 / 24.0); }
double noteHigh(int n) { return noteFreq(n) * detExp2(1.0 / 24.0); }

// The tables depend on n alone, so one build serves all sample rates that round up to the same
// power of two. binNote is only allocated here; estimatePitch fills it on each call, since it
// depends on the rate.
void buildWork(int n, double rate) {
    releaseWork();
    PitchWork &W = instrumentState().pitchWork;
    W.n = n;
    W.input = doubles(n);
    W.magnitude = doubles(n);
    W.cepIn = doubles(n);
    W.power = doubles(n);
    W.re = doubles(n);
    W.im = doubles(n);
    W.cosTable = doubles(n / 2);
    W.sinTable = doubles(n / 2);
    W.binNote = static_cast<int *>(safe_large_malloc(sizeof(int) * static_cast<size_t>(n / 2)));
    for (int k = 0; k < n / 2; k++) {
        W.cosTable[k] = detCos(2.0 * kPi * k / n);
        W.sinTable[k] = detSin(2.0 * kPi * k / n);
    }
    (void)rate;
}

// Discrete Fourier transform of n real values (radix 2, n a power of two):
// bin i gets its real and imaginary part.
void realTransform(const double *in, int n, double *re, double *im) {
    const PitchWork &W = instrumentState().pitchWork;
    for (int i = 0; i < n; i++) {
        re[i] = in[i];
        im[i] = 0.0;
    }
    // Puts the input in bit-reversed order: `j` counts with the carry running down from the top
    // bit, so for n = 8 index 3 trades places with 6. The i < j test swaps each pair once, and im
    // needs no swap while it is all zero.
    for (int i = 1, j = 0; i < n; i++) {
        int bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) {
            double t = re[i];
            re[i] = re[j];
            re[j] = t;
        }
    }
    // Merges blocks of doubling length; a block of 8 in 1024 points uses every 128th table entry.
    // The tables were built for W.n, so n must equal it.
    for (int len = 2; len <= n; len <<= 1) {
        int step = n / len;
        for (int i = 0; i < n; i += len) {
            for (int k = 0; k < len / 2; k++) {
                double wr = W.cosTable[k * step], wi = -W.sinTable[k * step];
                int a = i + k, b = i + k + len / 2;
                double xr = re[b] * wr - im[b] * wi;
                double xi = re[b] * wi + im[b] * wr;
                re[b] = re[a] - xr;
                im[b] = im[a] - xi;
                re[a] += xr;
                im[a] += xi;
            }
        }
    }
}

int sign(int v) { return (v > 0) - (v < 0); }

// Distance to the second sign change walking from the peak in one direction.
int periodFrom(const int16_t *d, int n, int peak, int dir) {
    int peakSign = sign(d[peak]);
    int changes = 0;
    for (int j = peak; j + dir >= 0 && j + dir < n; j += dir) {
        int a = d[j], b = d[j + dir];
        // Reaching zero from the peak's side counts as the change, and the step from there to the
        // other side is not counted again. For 5, 3, -2, -4, 1 from index 0 the changes fall at 2
        // and 4, so the result is 4.
        if (a * b < 0 || (b == 0 && sign(a) == peakSign)) {
            if (++changes == 2) return (j + dir - peak) * dir;
        }
    }
    return 0;
}

}  // namespace

void freePitchEstimator() { releaseWork(); }

// Indexed by chord type, by the root's position among three ascending notes, and by note; each
// entry is a distance in semitones from the root. The types are major, minor, diminished and
// suspended fourth. {-5, 0, 4} is a major triad with its root in the middle.
const int kTriadIntervals[4][3][3] = {
    {{0, 4, 7}, {-5, 0, 4}, {-8, -5, 0}},
    {{0, 3, 7}, {-5, 0, 3}, {-9, -5, 0}},
    {{0, 3, 6}, {-6, 0, 3}, {-9, -6, 0}},
    {{0, 5, 7}, {-5, 0, 5}, {-7, -5, 0}},
};

// Takes the first three strict peaks from the bottom and ignores higher ones. Notes 55, 60 and 64
// match the second row of the first type, so 60 is returned and `chord` gets 1.
int detectTriad(const double *e, int *chord) {
    const auto &kTriads = kTriadIntervals;
    int notes[3], count = 0;
    for (int n = 1; n < 127 && count < 3; n++)
        if (e[n] > 0 && e[n] > e[n - 1] && e[n] > e[n + 1]) notes[count++] = n;
    if (chord) *chord = -1;
    if (count < 3) return -1;
    for (int r = 0; r < 3; r++) {
        for (int t = 0; t < 4; t++) {
            bool match = true;
            for (int k = 0; k < 3; k++) match = match && notes[k] - notes[r] == kTriads[t][r][k];
            if (match) {
                if (chord) *chord = 3 * t + r;
                return notes[r];
            }
        }
    }
    return -1;
}

float estimatePitch(const Sample *sp, int *chord) {
    if (chord) *chord = -1;
    int count = sp->dataEnd >> 12;
    double rate = sp->recordedRate;
    if (count < 1 || rate < 16 || !sp->pcm) return 260.0f;
    // A power of two at or above the rate makes a bin at most 1 Hz wide: 44100 gives 65536 and
    // about 0.67 Hz.
    int n = 1;
    while (n < rate) n <<= 1;
    PitchWork &w = instrumentState().pitchWork;
    if (n != w.n) buildWork(n, rate);
    int used = count < n ? count : n;
    for (int i = 0; i < n; i++) w.input[i] = i < used ? sp->pcm[i] : 0.0;
    for (int i = 0; i < kNotes; i++) w.noteSum[i] = w.noteMax[i] = w.noteScore[i] = 0.0;
    int half = n / 2;
    for (int i = 1; i < half; i++) w.binNote[i] = nearestNote(i * rate / n);

    // Period guess around the loudest sample.
    int peak = 0, peakAbs = -1;
    for (int i = 0; i < count; i++) {
        int a = std::abs(static_cast<int>(sp->pcm[i]));
        if (a >= peakAbs) {
            peakAbs = a;
            peak = i;
        }
    }
    // The longer of the two guesses sets the upper frequency limit; with no guess on either side
    // the period counts as 2, half the sample rate.
    int back = periodFrom(sp->pcm, count, peak, -1), fwd = periodFrom(sp->pcm, count, peak, 1);
    int period = back > fwd ? back : fwd;
    if (period < 2) period = 2;
    double fmax = rate / period;
    if (fmax > rate / 2 - 1) fmax = rate / 2 - 1;
    int pmax = static_cast<int>(rate / 8.175799 + 2);
    if (pmax > half) pmax = half;
    double fmin = rate / pmax;
    double bw = rate / n;

    // Spectrum grouped by note.
    realTransform(w.input, n, w.re, w.im);
    double largest = 0.0;
    for (int i = 1; i < half; i++) {
        double m = std::sqrt(w.re[i] * w.re[i] + w.im[i] * w.im[i]);
        w.magnitude[i] = m;
        int note = w.binNote[i];
        w.noteSum[note] += m;
        if (m > w.noteMax[note]) w.noteMax[note] = m;
        if (note > 0 && m > largest) largest = m;
    }
    double best = -42.0;
    for (int i = 0; i < kNotes; i++)
        if (w.noteSum[i] > best) best = w.noteSum[i];
    // A note stays if it has at least a tenth of the best sum and a bin of at least a fifth of the
    // largest. A sum of 0 marks a dropped note from here on.
    for (int i = 0; i < kNotes; i++)
        if (w.noteSum[i] < 0.1 * best || w.noteMax[i] < 0.2 * largest) w.noteSum[i] = 0.0;
    // An unbroken run of survivors that starts at note 0 is dropped too.
    for (int i = 0; i < kNotes && w.noteSum[i] != 0.0; i++) w.noteSum[i] = 0.0;

    bool lowest = true;
    double newMax = fmax;
    int highestSurvivor = -1;
    for (int i = 0; i < 128; i++) {
        if (w.noteSum[i] == 0.0) continue;
        if (lowest && noteLow(i) > fmin) fmin = noteLow(i);
        lowest = false;
        if (noteHigh(i) < fmax) newMax = noteHigh(i);
        highestSurvivor = i;
    }
    fmax = newMax;

    int chosen = detectTriad(w.noteSum, chord);
    int lo = static_cast<int>(fmin / bw);
    if (lo < 1) lo = 1;
    int hi = static_cast<int>(std::ceil(fmax / bw));
    if (hi > half - 1) hi = half - 1;
    if (chosen < 0) {
        bool any = false, anyBelowMax = false;
        for (int i = 0; i < n; i++) w.cepIn[i] = 0.0;
        for (int i = lo; i <= hi; i++) {
            if (w.noteSum[w.binNote[i]] == 0.0) continue;
            w.cepIn[i] = w.magnitude[i];
            any = true;
            if (i * bw <= fmax) anyBelowMax = true;
        }
        if (!any) return 260.0f;
        if (!anyBelowMax && highestSurvivor >= 0) fmax = noteHigh(highestSurvivor);
        for (int i = 0; i < n; i++)
            if (w.cepIn[i] != 0.0) w.cepIn[i] = detLog10(w.cepIn[i]);
        // Overwrites re and im; the final average needs only w.magnitude from the first transform.
        // Index j now stands for a period in samples, so j = 100 at 44100 Hz means 441 Hz.
        realTransform(w.cepIn, n, w.re, w.im);
        int j0 = static_cast<int>(std::ceil(rate / fmax)), j1 = static_cast<int>(rate / fmin);
        if (j0 < 1) j0 = 1;
        if (j0 > j1) {
            int t = j0;
            j0 = j1;
            j1 = t;
        }
        if (j1 > half - 1) j1 = half - 1;
        int strongest = j0;
        double strongestPower = -1.0;
        bool scored = false;
        for (int j = j0; j <= j1; j++) {
            double pw = w.re[j] * w.re[j] + w.im[j] * w.im[j];
            w.power[j] = pw;
            if (pw > strongestPower) {
                strongestPower = pw;
                strongest = j;
            }
            double f = rate / j;
            int note = nearestNote(f);
            if (w.noteSum[note] != 0.0 && f >= fmin && f <= fmax) {
                w.noteScore[note] += pw;
                scored = true;
            }
        }
        if (scored) {
            double top = -1.0;
            for (int i = 0; i < kNotes; i++) {
                if (w.noteScore[i] == 0.0) continue;
                double s = w.noteScore[i] * w.noteMax[i];
                if (s > top) {
                    top = s;
                    chosen = i;
                }
            }
        } else {
            // No lag scored for a surviving note, so the survivor nearest the strongest lag is
            // taken; a tie goes to the lower note.
            int target = nearestNote(rate / strongest), bestDistance = 1 << 30;
            for (int i = 0; i < kNotes; i++) {
                if (w.noteSum[i] == 0.0) continue;
                int d = std::abs(i - target);
                if (d < bestDistance) {
                    bestDistance = d;
                    chosen = i;
                }
            }
        }
        if (chosen < 0) return 260.0f;
    }

    // Notes never fall as bins rise, so the loop can stop past the chosen one. Bins 653 and 654
    // with magnitudes 1 and 3 average 653.75, which at 0.6729 Hz per bin gives about 439.9 Hz.
    double weighted = 0.0, total = 0.0;
    for (int i = lo; i <= hi; i++) {
        int note = w.binNote[i];
        if (note > chosen) break;
        if (note != chosen) continue;
        weighted += i * w.magnitude[i];
        total += w.magnitude[i];
    }
    if (total <= 0.0) return static_cast<float>(noteFreq(chosen));
    return static_cast<float>(bw * weighted / total);
}
