// The driver table. Drivers whose operations are not built yet fail to open.
#include <cstring>

#include "common/message.h"
#include "output/file_writer.h"
#include "output/list_driver.h"
#include "output/output.h"
#include "output/waveout_driver.h"

namespace {

int32_t notAvailableOpen() {
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s: this output is not available in this build", play_mode->description);
    return -1;
}
void nothingClose() {}
int32_t nothingWrite(const char *, int32_t) { return -1; }
int32_t nothingControl(int32_t, void *) { return -1; }

#define STUB_OPS notAvailableOpen, nothingClose, nothingWrite, nothingControl

OutputDriver modMidiOut = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "MOD -> MIDI file conversion", 'm',
                           nullptr, STUB_OPS};

}  // namespace

OutputDriver wavOutputDriver = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "RIFF WAVE file", 'w', nullptr,
                                wavOpenDriver, wavCloseDriver, wavWriteSamples, wavControl};
OutputDriver rawOutputDriver = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "Raw waveform data", 'r', nullptr,
                                rawOpenDriver, rawCloseDriver, rawWriteSamples, rawControl};
OutputDriver auOutputDriver = {8000, ENC_ULAW | ENC_MONO, ODF_PCM, -1, {0, 0, 0, 0, 0}, "Sun audio file", 'u', nullptr,
                               auOpenDriver, auCloseDriver, auWriteSamples, auControl};
OutputDriver aiffOutputDriver = {44100, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ODF_PCM, -1, {0, 0, 0, 0, 0}, "AIFF file", 'a',
                                 nullptr, aiffOpenDriver, aiffCloseDriver, aiffWriteSamples, aiffControl};

OutputDriver *play_mode_list[] = {&waveOutDriver,    &wavOutputDriver, &rawOutputDriver, &auOutputDriver,
                                  &aiffOutputDriver, &listOutputDriver,         &modMidiOut,      nullptr};
OutputDriver *play_mode = nullptr;
const char *(*outputSongNameHook)() = nullptr;

int32_t outputRate() { return play_mode && play_mode->rate > 0 ? play_mode->rate : 44100; }

bool selectOutputDriver(int id) {
    for (OutputDriver **d = play_mode_list; *d; d++) {
        if ((*d)->id == id) {
            play_mode = *d;
            return true;
        }
    }
    return false;
}
