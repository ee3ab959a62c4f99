// The driver table.
#include <cstring>

#include "output/file_writer.h"
#include "output/list_driver.h"
#include "output/output.h"
#include "output/waveout_driver.h"

namespace {

// The module-to-MIDI mode renders no sound: the play driver hands the song's
// events to the MIDI writer instead, so the driver only opens and closes.
int32_t modMidiOpen();
void modMidiClose();
// Reports the whole block as taken although the bytes go nowhere, so a caller that compares the
// result with its request sees no short write.
int32_t modMidiWrite(const char *, int32_t count) { return count; }
int32_t modMidiControl(int32_t request, void *) { return request == PM_REQ_DISCARD ? 0 : -1; }

// The open and close functions are declared ahead of this entry because the entry points to them
// and they in turn change its fd.
OutputDriver modMidiOut = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "MOD -> MIDI file conversion", 'm',
                           nullptr, modMidiOpen, modMidiClose, modMidiWrite, modMidiControl};

int32_t modMidiOpen() {
    // Zero only marks the driver as open. No descriptor stands behind it, which is why closing
    // just puts back the -1 the entry starts with.
    modMidiOut.fd = 0;
    return 0;
}
void modMidiClose() { modMidiOut.fd = -1; }

}  // namespace

OutputDriver wavOutputDriver = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "RIFF WAVE file", 'w', nullptr,
                                wavOpenDriver, wavCloseDriver, wavWriteSamples, wavControl};
OutputDriver rawOutputDriver = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "Raw waveform data", 'r', nullptr,
                                rawOpenDriver, rawCloseDriver, rawWriteSamples, rawControl};
OutputDriver auOutputDriver = {8000, ENC_ULAW | ENC_MONO, ODF_PCM, -1, {0, 0, 0, 0, 0}, "Sun audio file", 'u', nullptr,
                               auOpenDriver, auCloseDriver, auWriteSamples, auControl};
// ENC_BYTESWAP makes the samples big-endian, the order AIFF data needs, since the native order is
// least significant byte first.
OutputDriver aiffOutputDriver = {44100, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ODF_PCM, -1, {0, 0, 0, 0, 0}, "AIFF file", 'a',
                                 nullptr, aiffOpenDriver, aiffCloseDriver, aiffWriteSamples, aiffControl};

// The null entry ends the list: selectOutputDriver has no count and walks until it meets it, so
// new drivers go before it.
OutputDriver *play_mode_list[] = {&waveOutDriver,    &wavOutputDriver, &rawOutputDriver, &auOutputDriver,
                                  &aiffOutputDriver, &listOutputDriver,         &modMidiOut,      nullptr};
// Stays null until selectOutputDriver finds a match; outputRate and convertOutputSamples both test
// for that.
OutputDriver *play_mode = nullptr;
const char *(*outputSongNameHook)() = nullptr;

// Falls back to 44100 without a driver or with a rate of zero or less, so the result is always
// positive.
int32_t outputRate() { return play_mode && play_mode->rate > 0 ? play_mode->rate : 44100; }

// Only moves the pointer and opens nothing. An unknown id leaves the earlier choice in place and
// returns false.
bool selectOutputDriver(int id) {
    for (OutputDriver **d = play_mode_list; *d; d++) {
        if ((*d)->id == id) {
            play_mode = *d;
            return true;
        }
    }
    return false;
}
