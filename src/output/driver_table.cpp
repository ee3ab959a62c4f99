// The driver table.
#include <cstring>

#include "common/message.h"
#include "output/encoded_writer.h"
#include "output/file_writer.h"
#include "output/list_driver.h"
#include "output/output.h"
#include "output/waveout_driver.h"

namespace {

// The module-to-MIDI mode renders no sound: the play driver hands the song's
// events to the MIDI writer instead, so the driver only opens and closes.
int32_t modMidiOpen();
void modMidiClose();
int32_t modMidiWrite(const char *, int32_t count) { return count; }
int32_t modMidiControl(int32_t request, void *) { return request == PM_REQ_DISCARD ? 0 : -1; }

OutputDriver modMidiOut = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "MOD -> MIDI file conversion", 'm',
                           nullptr, modMidiOpen, modMidiClose, modMidiWrite, modMidiControl};

int32_t modMidiOpen() {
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
OutputDriver aiffOutputDriver = {44100, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ODF_PCM, -1, {0, 0, 0, 0, 0}, "AIFF file", 'a',
                                 nullptr, aiffOpenDriver, aiffCloseDriver, aiffWriteSamples, aiffControl};

// The encoded formats are new to the table; their own rate is that of a CD.
OutputDriver flacOutputDriver = {44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "FLAC file", 'F',
                                 nullptr, flacOpenDriver, flacCloseDriver, flacWriteSamples, flacControl};
OutputDriver vorbisOutputDriver = {44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "Ogg Vorbis file", 'v',
                                   nullptr, vorbisOpenDriver, vorbisCloseDriver, vorbisWriteSamples, vorbisControl};

// The encoded formats come after the table's first seven.
OutputDriver *play_mode_list[] = {&waveOutDriver,    &wavOutputDriver,  &rawOutputDriver,  &auOutputDriver,
                                  &aiffOutputDriver, &listOutputDriver, &modMidiOut,       &flacOutputDriver,
                                  &vorbisOutputDriver, nullptr};
OutputDriver *play_mode = nullptr;
PlayingSong (*outputSongHook)() = nullptr;

const char *outputSongName() { return outputSongHook ? outputSongHook().name : nullptr; }
const char *outputSongTitle() { return outputSongHook ? outputSongHook().title : nullptr; }

int setOutputDriverSetting(const OutputDriver *d, const char *text) {
    if (d == &flacOutputDriver) return setFlacLevel(text);
    if (d == &vorbisOutputDriver) return setVorbisQuality(text);
    ctlMessage(MSG_ERROR, LV_NORMAL, "Playmode `%c' takes no `,%s' setting", d ? static_cast<char>(d->id) : '?', text);
    return 1;
}

int setOutputDriverRate(int id, int32_t rate) {
    if (rate < 4000 || rate > 65000) return -1;
    for (OutputDriver **d = play_mode_list; *d; d++) {
        if ((*d)->id != id) continue;
        if (!((*d)->flags & ODF_PCM) || *d == &modMidiOut) return -1;
        (*d)->rate = rate;
        return 0;
    }
    return -1;
}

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
