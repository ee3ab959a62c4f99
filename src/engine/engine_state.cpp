// The engine-wide state records, the output-format refresh and small shared helpers.
#include "engine/engine_state.h"

#include "core/control.h"
#include "core/settings.h"
#include "engine/engine_parts.h"
#include "output/output.h"


namespace {

constexpr uint32_t kRandomStart = 0x2545F491u;


// xorshift32, scaled to 0..n-1.
int32_t draw(uint32_t *state, int32_t n) {
    uint32_t x = *state;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    *state = x;
    if (n <= 0) return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(x >> 8) * static_cast<uint32_t>(n)) >> 24);
}

}  // namespace

void refreshEngineOutput() {
    EngineParts &E = engineParts();
    const int32_t rate = outputRate();
    E.engineOutput.rate = rate;
    E.engineOutput.mono = play_mode() && (play_mode()->encoding & ENC_MONO);
    int32_t r = playerSettings().controlRatio;
    if (r <= 0) r = rate / 1000;
    if (r < 1) r = 1;
    if (r > 255) r = 255;
    E.engineOutput.controlRatio = r;
    E.engineOutput.rampWindow = static_cast<int32_t>(0.0005 * rate);
}

void sendEngineEvent(int32_t type, bool defer, intptr_t p1, intptr_t p2, intptr_t p3, intptr_t p4) {
    // The cache prescan plays the song's notes and program changes silently:
    // the host hears of them when the song really plays.
    if (engineParts().engineState.prescanning) return;
    ControlEvent ev{type, p1, p2, p3, p4};
    ctlDeliverEvent(&ev, defer);
}

void seedEngineRandom(uint32_t seed) {
    EngineParts &E = engineParts();
    const uint32_t start = seed ? seed : kRandomStart;
    E.random.voices = E.random.events = start;
}

int32_t engineRandom(int32_t n) { return draw(&engineParts().random.voices, n); }
int32_t eventRandom(int32_t n) { return draw(&engineParts().random.events, n); }
