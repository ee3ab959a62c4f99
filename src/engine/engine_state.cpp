// The engine-wide state records, the output-format refresh and small shared helpers.
#include "engine/engine_state.h"

#include "engine/tables.h"
#include "host/control.h"
#include "host/settings.h"
#include "output/output.h"

EngineOutputFormat engineOutput;
EngineSong engineSong;
PlayState playState;
EngineState engineState;
EngineHooks engineHooks;

namespace {
uint32_t randomState = 0x2545F491u;
}

void refreshEngineOutput() {
    const int32_t rate = outputRate();
    engineOutput.rate = rate;
    engineOutput.mono = play_mode && (play_mode->encoding & ENC_MONO);
    int32_t r = playerSettings.controlRatio;
    if (r <= 0) r = rate / 1000;
    if (r < 1) r = 1;
    if (r > 255) r = 255;
    engineOutput.controlRatio = r;
    engineOutput.rampWindow = static_cast<int32_t>(0.0005 * rate);
}

void setEngineCompatMode(CompatMode mode) {
    engineState.compatMode = mode;
    selectEnvelopeCurve(mode);
}

void sendEngineEvent(int32_t type, bool defer, intptr_t p1, intptr_t p2, intptr_t p3, intptr_t p4) {
    ControlEvent ev{type, p1, p2, p3, p4};
    if (defer && ctl->trace && ctlDeferEventHook) {
        ctlDeferEventHook(&ev);
        return;
    }
    ctlSendEventNow(&ev);
}

void seedEngineRandom(uint32_t seed) { randomState = seed ? seed : 0x2545F491u; }

int32_t engineRandom(int32_t n) {
    // xorshift32: the same sequence on every platform.
    uint32_t x = randomState;
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    randomState = x;
    if (n <= 0) return 0;
    return static_cast<int32_t>((static_cast<uint64_t>(x >> 8) * static_cast<uint32_t>(n)) >> 24);
}
