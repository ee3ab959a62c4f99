// The wave-out driver on the sound device of a Windows system (run under wine
// by tests/device/run-wine-device-tests.sh, against the test sound server).
//   kestrune_waveout_check play [RATE...]  3 s of a tone (at 44100 and 22050 Hz
//                                    or the rates given) must take real time to play
//   kestrune_waveout_check discard   a discard must drop what is queued at once
//   kestrune_waveout_check nodevice  the open must fail with the no-device texts
// Exits 0 when the check holds.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "device/waveout_playback.h"
#include "host/wiring.h"

namespace {

int fail(const device_check::Playback &p, const char *why) {
    printf("FAILED: %s\n", why);
    for (const auto &e : p.errors) printf("  error: %s\n", e.c_str());
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    using namespace device_check;
    // The driver reports through the control channel, which the start-up
    // wiring connects (the DLL does it on process attach).
    installServices();
    const char *mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "play") == 0) {
        std::vector<int32_t> rates;
        for (int i = 2; i < argc; i++) rates.push_back(atoi(argv[i]));
        if (rates.empty()) rates = {44100, 22050};
        for (int32_t rate : rates) {
            Playback p = playTone(rate, kToneSeconds);
            if (p.openResult != 0) return fail(p, "open");
            printf("%d Hz: %.1f s of audio: writes done after %.2f s, played out after %.2f s\n", rate, kToneSeconds,
                   p.writeSeconds, p.totalSeconds);
            if (!p.writesOk || !p.errors.empty()) return fail(p, "write");
            if (p.totalSeconds < kAtLeast) return fail(p, "played faster than real time");
            if (p.totalSeconds > kAtMost) return fail(p, "took far longer than real time");
        }
        return 0;
    }
    if (strcmp(mode, "discard") == 0) {
        Playback p = playTone(44100, kToneSeconds, true);
        if (p.openResult != 0) return fail(p, "open");
        printf("discard after %.2f s of writing took %.2f s; closed %.2f s after the discard began\n", p.writeSeconds,
               p.discardSeconds, p.closedAfterDiscardSeconds);
        if (!p.writesOk || !p.errors.empty()) return fail(p, "write or discard");
        if (p.discardSeconds >= kDiscardAtMost || p.closedAfterDiscardSeconds >= kDiscardAtMost)
            return fail(p, "the discard played the queued audio out");
        return 0;
    }
    if (strcmp(mode, "nodevice") == 0) {
        Playback p = playTone(44100, 0.5);
        if (p.openResult != -1) return fail(p, "the open succeeded");
        if (p.errors.size() != 1 || !isNoDeviceText(p.errors[0])) return fail(p, "unexpected messages");
        printf("open without a device: %s\n", p.errors[0].c_str());
        return 0;
    }
    fprintf(stderr, "usage: kestrune_waveout_check play [RATE...] | discard | nodevice\n");
    return 2;
}
