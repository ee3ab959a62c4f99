// libFuzzer target for the renderer's memory loader: one renderer, opened
// once, loads every input as a song (SMF, RMID, Recomposer, or a tracker
// module by the name's extension), then reads up to two seconds, seeks once
// and reads again. The first byte picks the name, the loop setting and the
// seek; the rest is the song. What the reads and the position report must
// agree with the requests.
#include <cstddef>
#include <cstdint>

#include "host/wiring.h"
#include "kestrune_render.h"

namespace {

constexpr int32_t kRate = 8000;
constexpr int32_t kBlock = 1000;

KestruneRenderer *renderer() {
    static KestruneRenderer *r = kestruneRenderOpen("-s 8000 -EFreverb=0 -c " KESTRUNE_FUZZ_CONFIG);
    return r;
}

// Reads up to `frames` frames; traps on a count the request does not allow
// or a position that does not follow the reads.
void readSome(KestruneRenderer *r, int32_t frames, bool asFloat) {
    static int16_t s16[kBlock * 2];
    static float f32[kBlock * 2];
    int64_t position = kestruneRenderPosition(r);
    while (frames > 0) {
        const int32_t want = frames < kBlock ? frames : kBlock;
        const int32_t n = asFloat ? kestruneRenderReadFloat(r, f32, want) : kestruneRenderRead(r, s16, want);
        if (n < 0 || n > want) __builtin_trap();
        position += n;
        if (kestruneRenderPosition(r) != position) __builtin_trap();
        if (n < want) return;
        frames -= n;
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
    installServices();
    if (!renderer()) __builtin_trap();  // the build's configuration is missing
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    static const char *const names[] = {"fuzz.mid", "fuzz.mod", "fuzz.xm", "fuzz.s3m",
                                        "fuzz.it",  "fuzz.mtm", "fuzz.669", "fuzz.rcp"};
    const uint8_t pick = data[0];
    KestruneRenderer *r = renderer();
    // Loops 1, 2, 3 or forever, of the loop points or of the whole song.
    kestruneRenderSetLoop(r, (pick >> 3) & 3, (pick >> 5) & 1);
    if (kestruneRenderLoadMemory(r, data + 1, static_cast<int64_t>(size - 1), names[pick & 7]) != KESTRUNE_RENDER_OK) {
        if (kestruneRenderRead(r, nullptr, 1) != KESTRUNE_RENDER_ERROR) __builtin_trap();
        return 0;
    }
    KestruneSongInfo info{};
    if (kestruneRenderGetInfo(r, &info) != KESTRUNE_RENDER_OK || info.rate != kRate || info.length < 0) __builtin_trap();
    readSome(r, 2 * kRate, (pick & 0x40) != 0);
    // Back into the song, or past its end.
    const int64_t length = kestruneRenderLength(r);
    const int64_t target = (pick & 0x80) ? (length < 0 ? 4 * kRate : length + 1) : (length < 0 ? kRate : length / 2);
    const int32_t rc = kestruneRenderSeek(r, target);
    const bool past = length >= 0 && target > length;
    if (rc != (past ? KESTRUNE_RENDER_CLAMPED : KESTRUNE_RENDER_OK)) __builtin_trap();
    if (kestruneRenderPosition(r) != (past ? length : target)) __builtin_trap();
    readSome(r, kRate / 2, false);
    return 0;
}
