// The one entry point that turns a song file into an event array: it finds
// the file's record, tells the file kind from the first bytes, runs the
// matching reader, adds the song's WRD script and builds the array.
#include "input/read_song.h"

#include <cstdlib>
#include <cstring>

#include "common/alloc.h"
#include "stream/file_search.h"
#include "common/message.h"
#include "common/text_util.h"
#include "core/settings.h"
#include "common/byte_reader.h"
#include "input/drum_channels.h"
#include "input/event_array.h"
#include "input/event_list.h"
#include "input/event_text.h"
#include "input/input_state.h"
#include "input/loop_points.h"
#include "input/recomposer.h"
#include "input/smf_reader.h"
#include "input/song_info.h"
#include "output/output.h"
#include "stream/url.h"
#include "wrd/wrd.h"

SongReaderHooks &songReaderHooks() { return inputState().readerHooks; }

namespace {

constexpr size_t kMacBinaryHeader = 128;
// After "RIFF": the RIFF size, the form type ("RMID") and the data chunk's tag and size.
constexpr size_t kRiffMidiPrefix = 16;
constexpr uint8_t kUniversalNonRealTime = 0x7E;
constexpr int kStreamKindNeedingCache = 9;

// True when the first `length` characters of `name` end in `ending` (letter
// case ignored) and hold more than the ending alone.
bool hasEnding(const char *name, size_t length, const char *ending) {
    return length > strlen(ending) && endsWithNoCase(name, length, ending);
}

void notMidi(const char *fileName, int systemError) {
    if (systemError > 0)
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: %s", fileName, errorText(systemError));
    else
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: Not a MIDI file!", fileName);
}

void failRead() {
    free_collected_events();
    reset_event_texts();
}

// Drum channels 16..31 follow channels 0..15 unless the user fixed them.
void mirrorDrumChannels(SongInfo *info) {
    for (int c = 16; c < 32; ++c) {
        const uint32_t bit = 1u << c;
        if (songDrums().fixedDrumChannels & bit) continue;
        const bool drum = (songDrums().drumChannels >> (c - 16)) & 1u;
        setSongDrumChannel(c, drum);
        if (drum)
            info->drums.drumChannels |= bit;
        else
            info->drums.drumChannels &= ~bit;
    }
}

// Without the module reader a module is still told by its name, so that it
// fails with a message that says why.
bool hasModuleExtension(const char *fileName) {
    static const char *const kExtensions[] = {".mod", ".xm",  ".s3m", ".it",  ".669", ".amf", ".dsm", ".far",
                                              ".gdm", ".imf", ".med", ".mtm", ".stm", ".stx", ".ult", ".uni"};
    size_t n = strlen(fileName);
    if (hasEnding(fileName, n, ".gz")) n -= 3;
    for (const char *ext : kExtensions)
        if (hasEnding(fileName, n, ext)) return true;
    return false;
}

// A tracker module, when the file name says so: 1 when it was read, 0 to go on
// with the other kinds, -1 when modules cannot be read or this one cannot be played. The stream may be replaced by a seekable cache over it.
int readModule(UrlStream **stream, UrlStream **cache, SongInfo *info, const char *fileName) {
    if (!songReaderHooks().moduleKind || !songReaderHooks().importModule) {
        if (!hasModuleExtension(fileName)) return 0;
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: tracker modules cannot be read by this build", fileName);
        return -1;
    }
    const int kind = songReaderHooks().moduleKind(fileName);
    if (kind <= 0) return 0;
    start_collection();
    if (!streamCanSeek(*stream) || (*stream)->kind == kStreamKindNeedingCache) {
        *cache = streamCacheOpen(*stream, 0);
        if (*cache) *stream = *cache;
    }
    const int imported = songReaderHooks().importModule(*stream, kind);
    if (imported == 0) {
        info->format = 0;
        if (info->division <= 0) info->division = 24;
        songDrums().drumChannels = 0;
        info->drums.drumChannels = 0;
        return 1;
    }
    failRead();
    // A module refused as unplayable is no song of another kind either.
    if (imported == 2) {
        if (*cache) streamClose(*cache);
        *cache = nullptr;
        return -1;
    }
    streamRewind(*stream);
    if (*cache) streamCacheStop(*cache);
    return 0;
}

// Tells the file kind from its first bytes and runs its reader; 0 on success.
int readByKind(UrlStream *stream, const char *fileName) {
    ByteReader in(stream);
    in.setReadAhead(false);
    for (int pass = 0;; ++pass) {
        uint8_t magic[4];
        if (!in.read(magic, 4)) {
            notMidi(fileName, in.systemError());
            return 1;
        }
        if (memcmp(magic, "MThd", 4) == 0) {
            start_collection();
            in.setReadAhead(true);
            return read_smf(in, fileName);
        }
        if (memcmp(magic, "RCM-", 4) == 0 || memcmp(magic, "COME", 4) == 0) {
            start_collection();
            return read_recomposer(stream, magic, fileName);
        }
        if (magic[0] == 0 && pass == 0) {
            in.skip(kMacBinaryHeader - 4);
            continue;
        }
        if (memcmp(magic, "RIFF", 4) == 0) {
            in.skip(kRiffMidiPrefix);
            continue;
        }
        notMidi(fileName, 0);
        return 1;
    }
}

// The WRD state of the song: whether a WRD script was loaded for it.
void readWrdScript(const char *fileName) {
    EventCollector &col = eventCollector();
    if (!play_mode() || !(play_mode()->flags & ODF_DEVICE_QUEUE)) {
        if (wrdt() && wrdt()->beginSong) wrdt()->beginSong(0);
        col.wrdState = 0;
        return;
    }
    if (!wrdt() || wrdt()->id == '-' || !wrdt()->opened) {
        col.wrdState = 0;
        return;
    }
    col.wrdState = songReaderHooks().readWrdScript ? songReaderHooks().readWrdScript(fileName) : 0;
    if (wrdt()->beginSong && wrdt()->beginSong(col.wrdState) == -1) {
        for (EventNode *n = col.head; n; n = n->next)
            if (n->event.code == ME_WRD) n->event.code = ME_NONE;
    }
}

}  // namespace

SeqEvent *read_song(UrlStream *stream, int32_t *eventCount, int32_t *lengthSamples, const char *fileName) {
    if (eventCount) *eventCount = 0;
    if (lengthSamples) *lengthSamples = 0;
    if (!fileName) fileName = "";
    SongInfo *info = find_song_info(fileName, 1);
    currentSongInfo() = info;
    info->loop = kNoLoop;
    songDrums().drumChannels = info->drums.drumChannels;
    songDrums().fixedDrumChannels = info->drums.fixedDrumChannels;
    if (!stream) {
        notMidi(fileName, 0);
        return nullptr;
    }

    UrlStream *cache = nullptr;
    const int module = readModule(&stream, &cache, info, fileName);
    if (module < 0) return nullptr;
    if (module == 0) {
        mirrorDrumChannels(info);
        if (playerSettings().defaultManufacturerId != 0 &&
            (info->manufacturerId == 0 || info->manufacturerId >= kUniversalNonRealTime))
            info->manufacturerId = static_cast<uint8_t>(playerSettings().defaultManufacturerId);
        const int failed = readByKind(stream, fileName);
        if (cache) streamClose(cache);
        cache = nullptr;
        if (failed) {
            failRead();
            return nullptr;
        }
        readWrdScript(fileName);
        if (event_text_count() > 0 && !finish_event_texts()) reset_event_texts();
    }
    if (cache) streamClose(cache);

    add_beat_marks(info->division);
    int32_t count = 0, length = 0;
    SongLoop loop = choose_loop(loopMarks());
    SeqEvent *events = build_event_array(info->division, &count, &length, &loop);
    if (!events) {
        failRead();
        return nullptr;
    }
    HeldBlock<SeqEvent> held(events);
    info->lengthSamples = length;
    info->loop = loop;
    if (!info->firstText) info->firstText = safe_strdup("");
    info->loaded = 1;
    if (eventCount) *eventCount = count;
    if (lengthSamples) *lengthSamples = length;
    return held.release();
}
