// The output delay of -EFdelay: the left or the right channel of the whole
// output plays a few milliseconds late, or the delay rotates between the two
// channels with one-second fades, ten seconds on each side.
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>

#include "common/int_convert.h"
#include "engine/effects.h"
#include "engine/engine_parts.h"
#include "engine/play_position.h"
#include "core/settings.h"
#include "output/output.h"

namespace {

constexpr int32_t kHistoryValues = 2 * kMaxBlockFrames;
constexpr int32_t kRestSeconds = 10;  // a rotation phase that holds the delay on one side

enum { DELAY_LEFT = 0, DELAY_RIGHT = 1, DELAY_ROTATE = 2 };

}  // namespace

struct OutputDelayState {
    int32_t history[kHistoryValues];
    int32_t copy[kHistoryValues];  // the chunk as it came in
    // The rotation: phase 0..5, frames into it, and its length (0 = not
    // started). It goes on across chunks and songs.
    int32_t phase = 0;
    int32_t counter = 0;
    int32_t phaseLength = 0;
    double g1 = 0, g2 = 0, step = 0;
};

namespace {

// The next rotation phase once the current one has run its length.
void nextPhase(OutputDelayState &s, int32_t rate) {
    s.counter = 0;
    switch (s.phase) {
    case 0:
        s.phase = 2;
        s.phaseLength = rate;
        s.g1 = 0;
        s.g2 = 1;
        s.step = 1.0 / s.phaseLength;
        break;
    case 2:
        s.phase = 3;
        s.g1 = 1;
        s.g2 = 0;
        s.step = -1.0 / s.phaseLength;
        break;
    case 3:
        s.phase = 1;
        s.phaseLength = kRestSeconds * rate;
        break;
    case 1:
        s.phase = 4;
        s.phaseLength = rate;
        s.g1 = 1;
        s.g2 = 0;
        s.step = -1.0 / s.phaseLength;
        break;
    case 4:
        s.phase = 5;
        s.phaseLength = rate;
        s.g1 = 0;
        s.g2 = 1;
        s.step = 1.0 / s.phaseLength;
        break;
    default:
        s.phase = 0;
        s.phaseLength = kRestSeconds * rate;
        break;
    }
}

void rotate(OutputDelayState &s, int32_t *buffer, int32_t n, int32_t d, int32_t rate) {
    if (s.phaseLength == 0) {
        s.phaseLength = kRestSeconds * rate;
        s.phase = 0;
        s.counter = 0;
    }
    for (int32_t i = 0; i < n; i += 2) {
        const int32_t *src = i < d ? s.history + (n - d + i) : s.copy + (i - d);
        const int32_t delayed[2] = {src[0], src[1]};
        const int c = s.phase & 1;
        switch (s.phase) {
        case 0:
            buffer[i] = delayed[0];
            break;
        case 1:
            buffer[i + 1] = delayed[1];
            break;
        default:
            buffer[i + c] = truncToInt32(s.g1 * buffer[i + c] + s.g2 * delayed[c]);
            if (s.phase >= 4) buffer[i + (c ^ 1)] = delayed[c ^ 1];
            s.g1 += s.step;
            s.g2 -= s.step;
            break;
        }
        if (++s.counter >= s.phaseLength) nextPhase(s, rate);
    }
}

}  // namespace

void outputDelay(int32_t *buffer, int32_t frames) {
    OutputDelayState &s = *engineParts().delay;
    if (!buffer) {
        memset(s.history, 0, sizeof s.history);
        return;
    }
    const OutputDriver *pm = play_mode();
    const int32_t mode = playerSettings().delayMode;
    if (!pm || (pm->encoding & ENC_MONO) || mode < DELAY_LEFT || mode > DELAY_ROTATE || frames <= 0) return;
    const int32_t rate = outputRate();
    const int32_t full = 2 * blockFrames();
    if (frames * 2 > full) frames = full / 2;
    int32_t n = 2 * frames;
    int32_t d = 2 * static_cast<int32_t>(rate * playerSettings().delayTime / 1000.0);
    if (d <= 0) return;
    if (d > n) d = n;
    // A short chunk is delayed as a full block padded with silence, so the
    // history always holds the end of a block.
    if (n < full) {
        memset(buffer + n, 0, static_cast<size_t>(full - n) * sizeof(int32_t));
        n = full;
    }
    memcpy(s.copy, buffer, static_cast<size_t>(n) * sizeof(int32_t));
    if (mode == DELAY_ROTATE) {
        rotate(s, buffer, n, d, rate);
    } else {
        const int c = mode;
        for (int32_t i = 0; i < n; i += 2) buffer[i + c] = i < d ? s.history[n - d + i + c] : s.copy[i - d + c];
    }
    memcpy(s.history + (n - d), s.copy + (n - d), static_cast<size_t>(d) * sizeof(int32_t));
}

void resetOutputDelayRotation() {
    OutputDelayState &s = *engineParts().delay;
    s.phase = 0;
    s.counter = 0;
    s.phaseLength = 0;
    s.g1 = s.g2 = s.step = 0;
}

// Zero bytes are the record's start (no rotation, an empty history), so it
// comes from calloc: its pages take no memory until the delay first runs.
static_assert(std::is_trivially_destructible<OutputDelayState>::value, "freed without a destructor");
OutputDelayState *makeOutputDelayState() {
    void *p = calloc(1, sizeof(OutputDelayState));
    if (!p) throw std::bad_alloc();
    return static_cast<OutputDelayState *>(p);
}
void EnginePartFree::operator()(OutputDelayState *p) const { free(p); }
