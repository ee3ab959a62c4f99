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
// Declared ahead because the const record below takes their addresses, while their bodies look up
// the player's copy through the table that holds that record.
void modMidiClose();
// Claims the whole count as written and ignores the bytes, so a caller that checks the result sees
// success.
int32_t modMidiWrite(const char *, int32_t count) { return count; }
// A discard succeeds because nothing is held here; other requests are answered with -1.
int32_t modMidiControl(int32_t request, void *) { return request == PM_REQ_DISCARD ? 0 : -1; }

// A template: driverSet() copies it, and the running state, such as fd, changes in the copy.
const OutputDriver kModMidiRecord = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0},
                                     "MOD -> MIDI file conversion", 'm', nullptr, modMidiOpen, modMidiClose,
                                     modMidiWrite, modMidiControl};

// Opens no file. Setting fd to 0 in place of -1 marks the player's copy as open until
// modMidiClose() puts -1 back.
int32_t modMidiOpen() {
    outputDriverById('m')->fd = 0;
    return 0;
}
void modMidiClose() { outputDriverById('m')->fd = -1; }

// With ODF_PCM but no ODF_DEVICE_QUEUE the audio queue does not treat this driver as a real-time
// device.
const OutputDriver kWavRecord = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "RIFF WAVE file", 'w',
                                 nullptr, wavOpenDriver, wavCloseDriver, wavWriteSamples, wavControl};
const OutputDriver kRawRecord = {32000, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "Raw waveform data", 'r',
                                 nullptr, rawOpenDriver, rawCloseDriver, rawWriteSamples, rawControl};
// Mono u-law takes one byte per frame, so a second at this rate is 8000 bytes.
const OutputDriver kAuRecord = {8000, ENC_ULAW | ENC_MONO, ODF_PCM, -1, {0, 0, 0, 0, 0}, "Sun audio file", 'u', nullptr,
                                auOpenDriver, auCloseDriver, auWriteSamples, auControl};
// ENC_BYTESWAP puts the most significant byte first, the order AIFF uses for its samples.
const OutputDriver kAiffRecord = {44100, ENC_16BIT | ENC_SIGNED | ENC_BYTESWAP, ODF_PCM, -1, {0, 0, 0, 0, 0}, "AIFF file",
                                  'a', nullptr, aiffOpenDriver, aiffCloseDriver, aiffWriteSamples, aiffControl};

// The encoded formats are new to the table; their own rate is that of a CD.
const OutputDriver kFlacRecord = {44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "FLAC file", 'F', nullptr,
                                  flacOpenDriver, flacCloseDriver, flacWriteSamples, flacControl};
const OutputDriver kVorbisRecord = {44100, ENC_16BIT | ENC_SIGNED, ODF_PCM, -1, {0, 0, 0, 0, 0}, "Ogg Vorbis file", 'v',
                                    nullptr, vorbisOpenDriver, vorbisCloseDriver, vorbisWriteSamples, vorbisControl};

}  // namespace

// The encoded formats come after the table's first seven.
const OutputDriver *const kOutputDriverTable[kOutputDriverCount] = {
    &kWaveOutRecord, &kWavRecord, &kRawRecord, &kAuRecord, &kAiffRecord, &kListRecord, &kModMidiRecord, &kFlacRecord,
    &kVorbisRecord};

// A player's copies of the records, and the null-terminated list of them.
struct OutputDriverSet {
    OutputDriver records[kOutputDriverCount];
    // Points into records of the same object, so a copied set would still list the original's
    // records.
    OutputDriver *list[kOutputDriverCount + 1];
};

// Defined here, where OutputDriverSet is a complete type and can be deleted properly.
void OutputPartFree::operator()(OutputDriverSet *p) const { delete p; }

namespace {

// Builds the set on first use and keeps it in outputState(), so pointers to its records stay good
// while that set lives.
OutputDriverSet &driverSet() {
    OutputPart<OutputDriverSet> &part = outputState().drivers;
    if (!part) {
        part.reset(new OutputDriverSet);
        for (int i = 0; i < kOutputDriverCount; i++) {
            part->records[i] = *kOutputDriverTable[i];
            part->list[i] = &part->records[i];
        }
        // The loops over play_mode_list() stop at this null.
        part->list[kOutputDriverCount] = nullptr;
    }
    return *part;
}

}  // namespace

OutputDriver **play_mode_list() { return driverSet().list; }

// Ids are compared exactly, so 'F' is FLAC and 'f' finds nothing; an unknown id gives null.
OutputDriver *outputDriverById(int id) {
    OutputDriverSet &set = driverSet();
    for (OutputDriver &d : set.records)
        if (d.id == id) return &d;
    return nullptr;
}

// These accessors dereference without a check: their ids must stay in the table.
OutputDriver &waveOutDriver() { return *outputDriverById('d'); }
OutputDriver &wavOutputDriver() { return *outputDriverById('w'); }
OutputDriver &rawOutputDriver() { return *outputDriverById('r'); }
OutputDriver &auOutputDriver() { return *outputDriverById('u'); }
OutputDriver &aiffOutputDriver() { return *outputDriverById('a'); }
OutputDriver &listOutputDriver() { return *outputDriverById('l'); }
OutputDriver &flacOutputDriver() { return *outputDriverById('F'); }
OutputDriver &vorbisOutputDriver() { return *outputDriverById('v'); }

// The first call fetches the hook and the second runs it; without a hook the name is null.
const char *outputSongName() { return outputSongHook() ? outputSongHook()().name : nullptr; }
const char *outputSongTitle() { return outputSongHook() ? outputSongHook()().title : nullptr; }

// Compares addresses with the player's own records, so a pointer to a const template would not
// match. Returns 0 when the setting was taken and 1 after an error.
int setOutputDriverSetting(const OutputDriver *d, const char *text) {
    if (d && d == outputDriverById('F')) return setFlacLevel(text);
    if (d && d == outputDriverById('v')) return setVorbisQuality(text);
    ctlMessage(MSG_ERROR, LV_NORMAL, "Playmode `%c' takes no `,%s' setting", d ? static_cast<char>(d->id) : '?', text);
    return 1;
}

int setOutputDriverRate(int id, int32_t rate) {
    // Both ends are allowed: 4000 and 65000 pass, 3999 and 65001 do not.
    if (rate < 4000 || rate > 65000) return -1;
    for (OutputDriver **d = play_mode_list(); *d; d++) {
        if ((*d)->id != id) continue;
        // The MIDI mode carries ODF_PCM although it renders no sound, so the flag test alone would
        // let it through.
        if (!((*d)->flags & ODF_PCM) || (*d)->id == 'm') return -1;
        (*d)->rate = rate;
        return 0;
    }
    return -1;
}

// Falls back to 44100 when no driver is selected or its rate is not positive.
int32_t outputRate() { return play_mode() && play_mode()->rate > 0 ? play_mode()->rate : 44100; }

// An unknown id leaves the current driver as it was. Selecting does not open the driver.
bool selectOutputDriver(int id) {
    for (OutputDriver **d = play_mode_list(); *d; d++) {
        if ((*d)->id == id) {
            play_mode() = *d;
            return true;
        }
    }
    return false;
}
