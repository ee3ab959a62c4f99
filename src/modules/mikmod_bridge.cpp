// The libmikmod bridge: a reader over our streams, a driver that keeps the
// sample data and records voice operations, and the tick loop.
//
// Nothing here may throw while the library is on the stack (its C frames have
// no unwinding information on every target): the callbacks allocate with plain
// malloc and report failure through the library's error state, the voice
// operations of a tick are recorded into fixed storage and handed to the voice
// layer only after the player's tick has returned, and the stream is read to
// its end before the library sees it, so that a recording cache over it never
// allocates inside a callback.
#include "modules/mikmod_bridge.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#endif
#include <mikmod.h>

#include "common/byte_reader.h"
#include "common/message.h"
#include "input/event_list.h"
#include "input/song_info.h"
#include "modules/loader_tables.h"
#include "modules/module_state.h"
#include "modules/voice_layer.h"
#include "platform/platform.h"
#include "stream/url.h"

// Two entry points of the library that its public header does not declare:
// the sample loader its own drivers call to convert stored data (8- or 16-bit,
// signed or not, either byte order, delta-coded or IT-packed) into the format
// they ask for, and the player's one-tick step that its software mixer calls.
// Both are in the static archive we link. The record is the loader's request
// as the library lays it out (3.3.11).
extern "C" {
struct SAMPLOAD {
    struct SAMPLOAD *next;
    ULONG length;
    ULONG loopstart;
    ULONG loopend;
    UWORD infmt, outfmt;
    int scalefactor;
    SAMPLE *sample;
    MREADER *reader;
};
int SL_Load(void *buffer, SAMPLOAD *smp, ULONG length);
void Player_HandleTick(void);
// The operand count of each opcode of the library's track format.
extern const UWORD unioperands[];
// The unpackers the library tries, in its order, on a module before its
// loaders: each recognises its own kind of whole-file packing.
BOOL PP20_Unpack(MREADER *, void **, long *);
BOOL MMCMP_Unpack(MREADER *, void **, long *);
BOOL XPK_Unpack(MREADER *, void **, long *);
BOOL S404_Unpack(MREADER *, void **, long *);
}

namespace {

// The module player's "end of song" entry in an order list.
constexpr UWORD kLastPattern = 0xFFFF;
// The library's track opcodes and envelope flags that the module check uses,
// as its internal header numbers them (3.3.11): the note, the envelope
// position effect, and the count of opcodes.
constexpr UBYTE kOpNote = 1;
constexpr UBYTE kOpEnvelopePosition = 40;
constexpr UBYTE kOpMedTempo = 57;
constexpr UBYTE kOpCount = 62;
constexpr UBYTE kEnvelopeOn = 1, kEnvelopeSustain = 2, kEnvelopeLoop = 4;
// The lowest tempo the player starts a song with; it divides by the tempo
// at every tick.
constexpr UBYTE kLowestStartTempo = 32;
// Notes the player's per-instrument tables hold.
constexpr int kInstrumentNotes = 120;
// Order-list entries a position jump can reach: its target is one byte, and
// the player looks one entry past the one it stands on.
constexpr int kReachablePositions = 256 + 2;
constexpr int kMaxHandles = 32767;  // handles are 16-bit
constexpr long kReaderBuffer = 4096;
// Largest module stream we hand to the library.
constexpr long kMaxModuleBytes = 256L << 20;
// IT-packed data can hold a frame in as little as one bit, plus block headers.
constexpr long kPackedFramesPerByte = 8;
constexpr long kPackedSlack = 0x8000;
constexpr int kGuardFrames = 2;

// ---- the reader ---------------------------------------------------------------

struct StreamReader {
    MREADER core;  // first: the library casts between the two
    UrlStream *stream;
    long origin;  // stream position of byte 0 of the module
    long size;    // bytes of the module
    long pos;     // position relative to origin
    // A window of the stream, so that the loaders' many one-byte reads stay cheap.
    unsigned char buffer[kReaderBuffer];
    long bufferStart;  // relative to origin; -1 = empty
    long bufferLength;
};

StreamReader *readerOf(MREADER *r) { return reinterpret_cast<StreamReader *>(r); }

bool fillWindow(StreamReader *r) {
    if (r->bufferStart >= 0 && r->pos >= r->bufferStart && r->pos < r->bufferStart + r->bufferLength) return true;
    if (r->pos >= r->size) return false;
    if (streamSeek(r->stream, r->origin + r->pos, 0) == -1) return false;
    long want = r->size - r->pos < kReaderBuffer ? r->size - r->pos : kReaderBuffer;
    long got = streamReadFull(r->stream, r->buffer, want);
    if (got <= 0) {
        r->bufferStart = -1;
        return false;
    }
    r->bufferStart = r->pos;
    r->bufferLength = got;
    return true;
}

int readerSeek(MREADER *m, long offset, int whence) {
    StreamReader *r = readerOf(m);
    long target;
    switch (whence) {
    case SEEK_SET: target = m->iobase + offset; break;
    case SEEK_CUR: target = r->pos + offset; break;
    case SEEK_END: target = r->size + offset; break;
    default: return -1;
    }
    if (target < m->iobase) {
        r->pos = m->iobase;
        return -1;
    }
    r->pos = target > r->size ? r->size : target;
    return 0;
}

long readerTell(MREADER *m) { return readerOf(m)->pos - m->iobase; }

BOOL readerRead(MREADER *m, void *out, size_t n) {
    StreamReader *r = readerOf(m);
    unsigned char *to = static_cast<unsigned char *>(out);
    size_t done = 0;
    while (done < n && fillWindow(r)) {
        long at = r->pos - r->bufferStart;
        size_t piece = static_cast<size_t>(r->bufferLength - at);
        if (piece > n - done) piece = n - done;
        memcpy(to + done, r->buffer + at, piece);
        done += piece;
        r->pos += static_cast<long>(piece);
    }
    return done == n && n > 0;
}

int readerGet(MREADER *m) {
    StreamReader *r = readerOf(m);
    if (!fillWindow(r)) return EOF;
    return r->buffer[r->pos++ - r->bufferStart];
}

BOOL readerEof(MREADER *m) { return readerOf(m)->pos >= readerOf(m)->size; }

// ---- the driver ------------------------------------------------------------------

// What the player did to one voice during the current tick.
struct RecordedVoice {
    bool started;
    SWORD handle;
    ULONG startFrame;
    bool stopBefore;  // a stop with no start after it
    bool stopAfter;   // a stop after this tick's start
    bool volumeSet;
    UWORD volume;
    bool panSet;
    ULONG panning;
    bool frequencySet;
    ULONG frequency;
};

struct SampleStore {
    int16_t **buffers;  // by handle; null once taken or freed
    int32_t *frames;
    int count;
    int capacity;
};

}  // namespace

// One loaded module and what the driver recorded for it. A loaded module holds
// the library (see ModuleLibrary) until it is freed.
struct LoadedModule {
    MODULE *module;
    StreamReader reader;
    ModuleSampleData *samples;
    int sampleCount;
    RecordedVoice voices[kModuleVoices];
    SampleStore store;
    int handlePatches[kMaxHandles + 1];  // special-patch number by handle
};

namespace {

// The module the driver's callbacks record into: the calling thread's
// player's, which holds the library while the library calls them.
LoadedModule *recording() { return moduleState().loaded; }

bool growStore(SampleStore &s) {
    if (s.count < s.capacity) return true;
    if (s.capacity >= kMaxHandles) return false;
    int capacity = s.capacity ? s.capacity * 2 : 64;
    if (capacity > kMaxHandles) capacity = kMaxHandles;
    int16_t **b = static_cast<int16_t **>(realloc(s.buffers, sizeof(int16_t *) * capacity));
    if (!b) return false;
    s.buffers = b;
    int32_t *f = static_cast<int32_t *>(realloc(s.frames, sizeof(int32_t) * capacity));
    if (!f) return false;
    s.frames = f;
    s.capacity = capacity;
    return true;
}

void freeStore(SampleStore &s) {
    for (int i = 0; i < s.count; i++) free(s.buffers[i]);
    free(s.buffers);
    free(s.frames);
    s = SampleStore{};
}

// Bytes from the reader's position to the end of its data.
long bytesLeft(MREADER *r) {
    long here = r->Tell(r);
    if (r->Seek(r, 0, SEEK_END) != 0) return 0;
    long end = r->Tell(r);
    r->Seek(r, here, SEEK_SET);
    return end > here ? end - here : 0;
}

// Shortens a sample whose stored data ends early, keeping its loop inside it.
void shortenSample(SAMPLE *s, ULONG frames) {
    s->length = frames;
    if (s->loopend > frames) s->loopend = frames;
    if (s->loopstart >= s->loopend) s->flags &= ~SF_LOOP;
}

SWORD driverSampleLoad(struct SAMPLOAD *sl, int) {
    SAMPLE *s = sl->sample;
    LoadedModule *m = recording();
    if (!m) {
        MikMod_errno = MMERR_NOT_A_STREAM;
        return -1;
    }
    SampleStore &store = m->store;
    if (!growStore(store)) {
        MikMod_errno = MMERR_OUT_OF_HANDLES;
        return -1;
    }
    const bool stereo = (sl->infmt & SF_STEREO) != 0;
    // A stereo sample's length counts the values of both channels.
    ULONG values = s->length;
    long left = bytesLeft(sl->reader);
    unsigned long most;
    if (sl->infmt & SF_ITPACKED)
        most = static_cast<unsigned long>(left) * kPackedFramesPerByte + kPackedSlack;
    else
        most = static_cast<unsigned long>(left) / ((sl->infmt & SF_16BITS) ? 2 : 1);
    if (values > most) values = static_cast<ULONG>(most);
    if (stereo) values &= ~1u;
    if (values == 0) {
        MikMod_errno = MMERR_NOT_A_STREAM;
        return -1;
    }
    sl->outfmt = static_cast<UWORD>((sl->infmt & SF_STEREO) | SF_16BITS | SF_SIGNED);
    int16_t *pcm = static_cast<int16_t *>(calloc(static_cast<size_t>(values) + kGuardFrames, sizeof(int16_t)));
    if (!pcm) {
        MikMod_errno = MMERR_SAMPLE_TOO_BIG;
        return -1;
    }
    if (SL_Load(pcm, sl, values)) {
        free(pcm);
        return -1;
    }
    ULONG frames = values;
    if (stereo) {
        frames = values / 2;
        for (ULONG i = 0; i < frames; i++) pcm[i] = static_cast<int16_t>((pcm[2 * i] + pcm[2 * i + 1]) >> 1);
        s->loopstart /= 2;
        s->loopend /= 2;
        for (ULONG i = frames; i < values; i++) pcm[i] = 0;
    }
    if (frames != s->length) shortenSample(s, frames);
    // The resampler reads one frame past the end, and one more past a fraction.
    pcm[frames] = pcm[frames + 1] = pcm[frames - 1];
    const int handle = store.count++;
    store.buffers[handle] = pcm;
    store.frames[handle] = static_cast<int32_t>(frames);
    return static_cast<SWORD>(handle);
}

void driverSampleUnload(SWORD handle) {
    LoadedModule *m = recording();
    if (!m) return;
    SampleStore &store = m->store;
    if (handle < 0 || handle >= store.count) return;
    free(store.buffers[handle]);
    store.buffers[handle] = nullptr;
}

// No sample space limit: the library then never halves or narrows a sample.
ULONG driverFreeSampleSpace(int) { return 0; }
ULONG driverRealSampleLength(int, SAMPLE *s) { return s ? s->length * 2 : 0; }

RecordedVoice *recorded(UBYTE voice) {
    LoadedModule *m = recording();
    return m && voice < kModuleVoices ? &m->voices[voice] : nullptr;
}

void driverVoicePlay(UBYTE voice, SWORD handle, ULONG start, ULONG, ULONG, ULONG, UWORD) {
    if (RecordedVoice *r = recorded(voice)) {
        r->started = true;
        r->handle = handle;
        r->startFrame = start;
        r->stopAfter = false;
    }
}

void driverVoiceStop(UBYTE voice) {
    if (RecordedVoice *r = recorded(voice)) {
        if (r->started)
            r->stopAfter = true;
        else
            r->stopBefore = true;
    }
}

// Asked while the player picks voices for new notes, before this tick is handed on.
BOOL driverVoiceStopped(UBYTE voice) {
    RecordedVoice *r = recorded(voice);
    if (!r) return 1;
    if (r->started) return r->stopAfter;
    if (r->stopBefore) return 1;
    return layer_is_stopped(voice);
}

void driverVoiceSetVolume(UBYTE voice, UWORD vol) {
    if (RecordedVoice *r = recorded(voice)) {
        r->volumeSet = true;
        r->volume = vol;
    }
}

void driverVoiceSetFrequency(UBYTE voice, ULONG frequency) {
    if (RecordedVoice *r = recorded(voice)) {
        r->frequencySet = true;
        r->frequency = frequency;
    }
}

void driverVoiceSetPanning(UBYTE voice, ULONG panning) {
    if (RecordedVoice *r = recorded(voice)) {
        r->panSet = true;
        r->panning = panning;
    }
}

UWORD driverVoiceGetVolume(UBYTE voice) {
    RecordedVoice *r = recorded(voice);
    return r ? r->volume : 0;
}
ULONG driverVoiceGetFrequency(UBYTE voice) {
    RecordedVoice *r = recorded(voice);
    return r ? r->frequency : 0;
}
ULONG driverVoiceGetPanning(UBYTE voice) {
    RecordedVoice *r = recorded(voice);
    return r ? r->panning : PAN_CENTER;
}
SLONG driverVoiceGetPosition(UBYTE) { return 0; }
ULONG driverVoiceRealVolume(UBYTE voice) { return driverVoiceGetVolume(voice); }

BOOL driverIsPresent() { return 1; }
int driverInit() { return 0; }
void driverExit() {}
int driverReset() { return 0; }
int driverSetNumVoices() { return 0; }
int driverPlayStart() { return 0; }
void driverPlayStop() {}
void driverUpdate() {}
void driverPause() {}
void driverCommandLine(const CHAR *) {}

// The library's state is the process's: its loader and driver lists, the
// md_ settings, the module its player plays. One lock serialises every use of
// it: a thread takes it when it loads a module and gives it back when it frees
// that module. The driver record is writable because the library links it into
// its driver list.
struct ModuleLibrary {
    platform::Mutex lock;
    bool registered = false;
    MDRIVER driver = {
        nullptr, "Kestrune voice recorder", "Kestrune voice recorder 1.0", kModuleVoices, 0, "kestrune", "",
        driverCommandLine, driverIsPresent, driverSampleLoad, driverSampleUnload, driverFreeSampleSpace,
        driverRealSampleLength, driverInit, driverExit, driverReset, driverSetNumVoices, driverPlayStart,
        driverPlayStop, driverUpdate, driverPause, driverVoiceSetVolume, driverVoiceGetVolume,
        driverVoiceSetFrequency, driverVoiceGetFrequency, driverVoiceSetPanning, driverVoiceGetPanning,
        driverVoicePlay, driverVoiceStop, driverVoiceStopped, driverVoiceGetPosition, driverVoiceRealVolume,
    };
};

ModuleLibrary &library() {
    static ModuleLibrary lib;
    return lib;
}


// Frees the record of a module (the library done with it) and gives the library back.
void releaseRecord(LoadedModule *m) {
    moduleState().loaded = nullptr;
    free(m);
    library().lock.unlock();
}

void clearRecording(LoadedModule *m) {
    for (RecordedVoice &r : m->voices) r = RecordedVoice{};
}

int32_t periodOf(ULONG frequency) {
    if (frequency == 0) return kHighestVoicePeriod + 1;
    ULONG p = kAmigaPeriodClock / frequency;
    return p > static_cast<ULONG>(kHighestVoicePeriod) ? kHighestVoicePeriod + 1 : static_cast<int32_t>(p);
}

// Hands one tick of recorded operations to the voice layer in the order it
// expects for a voice that starts a note: stop, volume, panning, period,
// start; so the start finds its new period already stored.
void replayTick(const LoadedModule *m) {
    for (int v = 0; v < kModuleVoices; v++) {
        const RecordedVoice &r = m->voices[v];
        if (!r.started && !r.stopBefore && !r.volumeSet && !r.panSet && !r.frequencySet) continue;
        const int32_t period = r.frequencySet ? periodOf(r.frequency) : 0;
        const bool outOfRange = r.frequencySet && (period < kLowestVoicePeriod || period > kHighestVoicePeriod);
        if (r.started || r.stopBefore || outOfRange) layer_stop(v);
        if (outOfRange) continue;
        if (r.volumeSet) layer_set_volume(v, r.volume);
        if (r.panSet) layer_set_panning(v, r.panning);
        if (r.frequencySet) layer_set_period(v, period);
        if (r.started) {
            const int patch = r.handle >= 0 && r.handle <= kMaxHandles ? m->handlePatches[r.handle] : 0;
            if (patch > 0) layer_start_sample(v, patch, r.startFrame);
            if (r.stopAfter) layer_stop(v);
        }
    }
}

// ---- what the player may read ----------------------------------------------------
//
// The library's loaders take many counts and indexes from the file as they
// are, and its player indexes with them without looking. Before a module
// plays, everything the player reads by index is checked here: what has a
// plain repair is repaired (the result is what the player does where the
// value is in range), the rest refuses the module.

// An envelope the player can walk: at least one point (one at the neutral
// value, which is what the player uses when an envelope is off: an
// instrument's envelope can be read through another instrument's flags), and
// sustain and loop points inside it.
bool repairEnvelope(UBYTE &flags, UBYTE &points, UBYTE &susBegin, UBYTE &susEnd, UBYTE &begin, UBYTE &end,
                    ENVPT *env, SWORD neutral) {
    if (points > ENVPOINTS) return false;
    if (points == 0) {
        points = 1;
        env[0].pos = 0;
        env[0].val = neutral;
        flags &= static_cast<UBYTE>(~kEnvelopeOn);
    }
    if (susBegin > susEnd || susEnd >= points) {
        susBegin = susEnd = 0;
        flags &= static_cast<UBYTE>(~kEnvelopeSustain);
    }
    if (begin > end || end >= points) {
        begin = end = 0;
        flags &= static_cast<UBYTE>(~kEnvelopeLoop);
    }
    return true;
}

// Checks one track's rows; repairs the envelope-position effect, whose
// argument the player uses as a point index (clamped to the envelope's last
// position, which may be far beyond its points), and a MED tempo of 0, which
// the player would divide by at the next tick. The MED loader never writes
// one below 31; a loader that passes the file's effect numbers on as they
// are (ASYLUM) can, also one whose operand lies past the end of its row: the
// library writes an operand byte for the commands that take none, which the
// player then reads as the next command.
const char *checkTrack(UBYTE *track) {
    for (UBYTE *row = track; *row;) {
        const int length = *row & 0x1f;
        if (length == 0) return "a pattern row of no length";
        UBYTE *end = row + length;
        for (UBYTE *op = row + 1; op < end && *op;) {
            const UBYTE code = *op;
            if (code >= kOpCount) return "a pattern holds an unknown command";
            UBYTE *arg = op + 1;
            if (arg < end) {
                if (code == kOpNote && *arg >= kInstrumentNotes) return "a note above the highest the player knows";
                if (code == kOpEnvelopePosition && *arg >= ENVPOINTS) *arg = ENVPOINTS - 1;
            }
            if (code == kOpMedTempo) {
                // The player reads an operand past the row's end as 0.
                const bool whole = arg + 1 < end;
                if ((arg >= end || arg[0] == 0) && (!whole || arg[1] == 0)) {
                    if (!whole) return "a pattern sets a tempo of 0";
                    arg[1] = kLowestStartTempo;
                }
            }
            op = arg + unioperands[code];
        }
        row = end;
    }
    return nullptr;
}

const char *checkModule(MODULE *mod) {
    if (mod->numpat > 0 && (!mod->patterns || !mod->pattrows)) return "its patterns are missing";
    for (int i = 0; i < mod->numpos; i++)
        if (mod->positions[i] != kLastPattern && mod->positions[i] >= mod->numpat)
            return "an order-list entry names a pattern that is not there";
    const long slots = static_cast<long>(mod->numpat) * mod->numchn;
    for (long i = 0; i < slots; i++)
        if (mod->patterns[i] < mod->numtrk && !mod->tracks[mod->patterns[i]]) return "a pattern names a missing track";
    for (int t = 0; t < mod->numtrk; t++)
        if (mod->tracks[t])
            if (const char *problem = checkTrack(mod->tracks[t])) return problem;
    if (mod->flags & UF_INST) {
        for (int i = 0; i < mod->numins; i++) {
            INSTRUMENT &in = mod->instruments[i];
            if (!repairEnvelope(in.volflg, in.volpts, in.volsusbeg, in.volsusend, in.volbeg, in.volend, in.volenv,
                                256) ||
                !repairEnvelope(in.panflg, in.panpts, in.pansusbeg, in.pansusend, in.panbeg, in.panend, in.panenv,
                                PAN_CENTER) ||
                !repairEnvelope(in.pitflg, in.pitpts, in.pitsusbeg, in.pitsusend, in.pitbeg, in.pitend, in.pitenv,
                                32))
                return "an envelope has more points than the player keeps";
        }
    } else if (mod->numins > mod->numsmp) {
        // Without instruments the player takes the instrument number as the sample number.
        return "it names more instruments than it has samples";
    }
    // A position jump may go past the order list (the song then ends there,
    // as at its end), and the player reads the order entry it jumped to, and
    // the next, before it notices: the list is followed by end markers as far
    // as a jump reaches.
    const int wanted = mod->numpos > kReachablePositions - 2 ? mod->numpos + 2 : kReachablePositions;
    auto *positions = static_cast<UWORD *>(MikMod_realloc(mod->positions, sizeof(UWORD) * wanted));
    if (!positions) return "there is no memory for its order list";
    for (int i = mod->numpos; i < wanted; i++) positions[i] = kLastPattern;
    mod->positions = positions;
    return nullptr;
}

// What the library's loaders will index their own tables with, checked on the
// bytes they will read: the module as it is, or what the library unpacks it to.
const char *loaderInputProblem(StreamReader &r) {
    using Unpacker = BOOL (*)(MREADER *, void **, long *);
    void *unpacked = nullptr;
    long unpackedLength = 0;
    for (Unpacker unpack : {PP20_Unpack, MMCMP_Unpack, XPK_Unpack, S404_Unpack}) {
        r.core.Seek(&r.core, 0, SEEK_SET);
        if (unpack(&r.core, &unpacked, &unpackedLength)) break;
        unpacked = nullptr;
    }
    r.core.Seek(&r.core, 0, SEEK_SET);
    const char *problem = nullptr;
    if (unpacked) {
        ByteReader bytes(static_cast<const uint8_t *>(unpacked), unpackedLength > 0 ? unpackedLength : 0);
        problem = loaderTableProblem(bytes);
        MikMod_free(unpacked);
    } else if (streamSeek(r.stream, r.origin, 0) != -1) {
        ByteReader bytes(r.stream, static_cast<size_t>(r.size));
        problem = loaderTableProblem(bytes);
    }
    return problem;
}

void reportUnplayable(const char *problem) {
    const char *name = currentSongInfo() && currentSongInfo()->fileName ? currentSongInfo()->fileName : "module";
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s: the module cannot be played: %s", name, problem);
}

bool songEnded(const MODULE *mod) {
    return mod->sngpos < 0 || mod->sngpos >= mod->numpos || mod->positions[mod->sngpos] == kLastPattern;
}

}  // namespace

// The library keeps its loader list without duplicate checks, so a second
// start-up registers nothing.
void registerModuleLibrary() {
    ModuleLibrary &lib = library();
    platform::LockGuard g(lib.lock);
    if (lib.registered) return;
    MikMod_RegisterAllLoaders();
    MikMod_RegisterDriver(&lib.driver);
    lib.registered = true;
}

ModuleLibraryUse::ModuleLibraryUse() { library().lock.lock(); }

ModuleLibraryUse::~ModuleLibraryUse() { library().lock.unlock(); }

LoadedModule *loadModule(UrlStream *stream, bool *refused) {
    if (refused) *refused = false;
    LoadedModule *m = static_cast<LoadedModule *>(calloc(1, sizeof(LoadedModule)));
    if (!m) return nullptr;
    library().lock.lock();
    moduleState().loaded = m;
    StreamReader &r = m->reader;
    r.stream = stream;
    r.origin = streamTell(stream);
    long end = -1;
    if (r.origin >= 0 && streamSeek(stream, 0, 2) != -1) end = streamTell(stream);
    if (r.origin < 0 || end < r.origin || end - r.origin > kMaxModuleBytes || streamSeek(stream, r.origin, 0) == -1) {
        releaseRecord(m);
        return nullptr;
    }
    r.size = end - r.origin;
    r.bufferStart = -1;
    r.core.Seek = readerSeek;
    r.core.Tell = readerTell;
    r.core.Read = readerRead;
    r.core.Get = readerGet;
    r.core.Eof = readerEof;
    if (const char *problem = loaderInputProblem(r)) {
        reportUnplayable(problem);
        releaseRecord(m);
        if (refused) *refused = true;
        return nullptr;
    }

    // Voice output goes to our driver; 16-bit samples; no software mixing.
    md_mode = DMODE_16BITS;
    md_volume = md_musicvolume = 128;
    md_pansep = 128;
    md_reverb = 0;
    md_device = static_cast<UWORD>(MikMod_DriverFromAlias("kestrune"));
    MikMod_errno = 0;
    if (MikMod_Init("") != 0) {
        freeStore(m->store);
        releaseRecord(m);
        return nullptr;
    }
    MikMod_errno = 0;
    m->module = Player_LoadGeneric(&r.core, kModuleVoices, 0);
    if (!m->module || MikMod_errno != 0) {
        freeModule(m);
        return nullptr;
    }
    MODULE *mod = m->module;
    if (const char *problem = checkModule(mod)) {
        reportUnplayable(problem);
        freeModule(m);
        if (refused) *refused = true;
        return nullptr;
    }
    m->sampleCount = mod->numsmp;
    m->samples = static_cast<ModuleSampleData *>(calloc(mod->numsmp ? mod->numsmp : 1, sizeof(ModuleSampleData)));
    if (!m->samples) {
        freeModule(m);
        return nullptr;
    }
    SampleStore &store = m->store;
    for (int i = 0; i < mod->numsmp; i++) {
        const SAMPLE &s = mod->samples[i];
        ModuleSampleData &d = m->samples[i];
        d.name = s.samplename;
        if (!s.length || s.handle < 0 || s.handle >= store.count || !store.buffers[s.handle]) continue;
        d.pcm = store.buffers[s.handle];
        d.length = store.frames[s.handle];
        d.loopStart = static_cast<int32_t>(s.loopstart > static_cast<ULONG>(d.length) ? d.length : s.loopstart);
        d.loopEnd = static_cast<int32_t>(s.loopend > static_cast<ULONG>(d.length) ? d.length : s.loopend);
        const UWORD stored = s.inflags ? s.inflags : s.flags;
        d.sourceWide = (stored & SF_16BITS) != 0;
        d.sourceSigned = (stored & SF_SIGNED) != 0;
        d.loops = (s.flags & SF_LOOP) != 0;
        d.bidirectional = (s.flags & SF_BIDI) != 0;
        d.reversed = (s.flags & SF_REVERSE) != 0;
        int halvings = 0;
        for (int f = s.divfactor; f > 1; f >>= 1) halvings++;
        d.halvings = halvings;
    }
    return m;
}

ModuleSampleData *moduleSamples(LoadedModule *m, int *count) {
    *count = m ? m->sampleCount : 0;
    return m ? m->samples : nullptr;
}

void setModuleSamplePatch(LoadedModule *m, int index, int patch) {
    if (!m || index < 0 || index >= m->sampleCount) return;
    ModuleSampleData &d = m->samples[index];
    const SAMPLE &s = m->module->samples[index];
    // A sample whose data was taken no longer belongs to the store.
    if (!d.pcm && s.handle >= 0 && s.handle < m->store.count) m->store.buffers[s.handle] = nullptr;
    if (s.handle >= 0 && s.handle <= kMaxHandles) m->handlePatches[s.handle] = patch;
}

int play_module(LoadedModule *m) {
    MODULE *mod = m->module;
    // End at the end of the order list (or an end marker in it), never loop.
    mod->wrap = 0;
    mod->loop = 0;
    mod->fadeout = 0;
    Player_Start(mod);
    clearRecording(m);
    const int32_t tickCap = moduleState().tickCap;

    voice_start_playing();
    voice_new_tempo(mod->bpm, mod->sngspd);
    UWORD bpm = mod->bpm, speed = mod->sngspd;
    int32_t ticks = 0;
    for (;;) {
        voice_tick_done();
        if (songEnded(mod)) break;
        if (ticks >= tickCap) {
            ctlMessage(MSG_WARNING, LV_NORMAL, "Module stopped after %d ticks: the song does not end", ticks);
            break;
        }
        if (eventCollector().overflowed || eventCollector().count >= MAX_COLLECTED_EVENTS - kModuleEventReserve) {
            ctlMessage(MSG_WARNING, LV_NORMAL, "Module stopped after %d ticks: too many events", ticks);
            break;
        }
        clearRecording(m);
        Player_HandleTick();
        ticks++;
        if (songEnded(mod)) break;  // the tick that reports the end produces nothing
        replayTick(m);
        if (mod->bpm != bpm || mod->sngspd != speed) {
            bpm = mod->bpm;
            speed = mod->sngspd;
            voice_new_tempo(bpm, speed);
        }
    }
    voice_tick_done();
    voice_end_playing();
    Player_Stop();
    return 0;
}

void freeModule(LoadedModule *m) {
    if (!m) return;
    if (m->module) Player_Free(m->module);
    MikMod_Exit();
    freeStore(m->store);
    free(m->samples);
    releaseRecord(m);
}
