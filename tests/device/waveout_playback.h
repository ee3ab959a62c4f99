// Plays a tone through the wave-out driver on the real sound device and times
// it; shared by the Linux device tests and the Windows check run under wine.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "core/control.h"
#include "kestrune.h"
#include "log_capture.h"
#include "output/waveout_driver.h"

namespace device_check {

// A tone of this length must take real time to play: at least kAtLeast
// seconds. The null sink of the test sound server starts consuming only after
// a delay of its own (about 1.5 to 2 seconds), hence the generous kAtMost.
constexpr double kToneSeconds = 3.0;
constexpr double kAtLeast = 2.8;
constexpr double kAtMost = 10.0;
// A discard of nearly three queued seconds must not play them out: the
// discard, and the close after it, end well before they would have played.
constexpr double kDiscardAtMost = 1.5;

struct Playback {
    int32_t openResult = -1;
    bool writesOk = false;
    double writeSeconds = 0;  // until the last write returned
    double totalSeconds = 0;  // until the close returned: everything was played
    double discardSeconds = -1;  // the discard request alone
    double closedAfterDiscardSeconds = -1;  // the discard and the close after it
    std::vector<std::string> errors;
};

// Opens the driver at `rate` Hz, 16-bit stereo, writes `seconds` of a 440 Hz
// tone in 16 KiB pieces and closes it (which waits until the device played
// every buffer). With `discardAfterWrite` the queued audio is discarded
// instead before closing.
inline Playback playTone(int32_t rate, double seconds, bool discardAfterWrite = false) {
    Playback p;
    LogCapture log;
    waveOutDriver().rate = rate;
    waveOutDriver().encoding = ENC_16BIT | ENC_SIGNED;
    waveOutDriver().extra[0] = 32;

    const int64_t frames = static_cast<int64_t>(seconds * rate);
    std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; i++) {
        auto v = static_cast<int16_t>(6000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * static_cast<double>(i) / rate));
        pcm[static_cast<size_t>(2 * i)] = v;
        pcm[static_cast<size_t>(2 * i + 1)] = v;
    }
    const char *bytes = reinterpret_cast<const char *>(pcm.data());
    const int64_t total = static_cast<int64_t>(pcm.size() * sizeof(int16_t));

    using Clock = std::chrono::steady_clock;
    auto since = [](Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); };
    waveOutCreateLock();
    p.openResult = waveOutDriver().openDriver();
    if (p.openResult == 0) {
        auto start = Clock::now();
        p.writesOk = true;
        for (int64_t off = 0; off < total && p.writesOk; off += 16384) {
            int64_t n = total - off < 16384 ? total - off : 16384;
            p.writesOk = waveOutDriver().writeSamples(bytes + off, static_cast<int32_t>(n)) == 0;
        }
        p.writeSeconds = since(start);
        auto discarded = Clock::now();
        if (discardAfterWrite) {
            if (waveOutDriver().control(PM_REQ_DISCARD, nullptr) != 0) p.writesOk = false;
            p.discardSeconds = since(discarded);
        }
        waveOutDriver().closeDriver();
        p.totalSeconds = since(start);
        if (discardAfterWrite) p.closedAfterDiscardSeconds = since(discarded);
    }
    waveOutDeleteLock();
    p.errors = log.problems();
    return p;
}

// True for the texts an open gives when there is no usable sound device.
inline bool isNoDeviceText(const std::string &t) {
    return t == "No audio devices present!" || t.rfind("Can't open audio device: ", 0) == 0;
}

}  // namespace device_check
