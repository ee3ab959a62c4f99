// Connects the subsystems: every service table entry and hook, installed in
// one visible order, and the list the wiring check walks.
#include "host/wiring.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/cache.h"
#include "engine/channel.h"
#include "engine/effects.h"
#include "engine/engine_state.h"
#include "engine/play_driver.h"
#include "engine/tables.h"
#include "engine/trace_queue.h"
#include "host/control.h"
#include "host/playlist.h"
#include "host/run_services.h"
#include "host/startup.h"
#include "input/event_text.h"
#include "input/read_song.h"
#include "input/recomposer.h"
#include "input/song_info.h"
#include "instruments/banks.h"
#include "instruments/default_instrument.h"
#include "instruments/font_instruments.h"
#include "instruments/loading.h"
#include "instruments/patch_loader.h"
#include "modules/modules.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "output/waveout_driver.h"
#include "stream/url.h"
#include "wrd/wrd.h"

void installServices() {
    // The stream layer first: every later step may open a file.
    urlRegisterDefaultModules();
    urlWarningHook = urlWarningToMessages;
    // Archive members, asked before plain files; archives in the play list.
    installArchives();
    // The host interface: the tracer's id.
    installHostInterfaceHooks();
    // Song input: lyric texts for the host, song records freed at a run's end,
    // the Recomposer reader.
    installEventTexts();
    installSongInfo();
    installRecomposerReader();
    // Instruments: banks, special patches, the default instrument, SoundFonts.
    installBankServices();
    installInstrumentServices();
    installSoundFontServices();
    // Tracker modules: their reader for songs, their MIDI writer for the 'm' output.
    installModules();
    // The engine: fixed tables, channels, the trace queue, the play driver
    // and, on top of it, the player commands; then the pre-resampling cache
    // (its set-up, the prescan before a song, the lookup at note-on, and the
    // fixed-note conversion when an instrument loads).
    installEngineTables();
    installChannelServices();
    installTraceQueue();
    installPlayDriver();
    installCache();
    // The effects: voice copies at note-on, the reverb, the output stage.
    installEffects();
    // WRD scripts: read with the song, traced through the trace queue.
    installWrd();
    // Output: the audio queue and the device lock.
    installAudioQueue();
    installWaveOutLock();
    // The play list last: it drives everything above.
    installPlayListExpansion();
    installPlayList();
}

namespace {

using AnyFunction = void (*)();

// Parts of the player that a build leaves out: their entries stay empty on
// purpose, and a run goes on without them. This build has every part.
const std::initializer_list<const char *> kNotInThisBuild = {};

bool providedByThisBuild(const std::string &name) {
    for (const char *absent : kNotInThisBuild)
        if (name == absent) return false;
    return true;
}

// A service table is a struct of function pointers only; its entries are
// named here in declaration order, and the size check below fails to compile
// when a table gains an entry this list does not name.
struct TableField {
    const char *name;
    size_t offset;
};

template <typename Table>
void addTable(std::vector<WiringEntry> *out, const char *tableName, const Table &table,
              std::initializer_list<TableField> fields) {
    for (const TableField &f : fields) {
        AnyFunction fn;
        memcpy(&fn, reinterpret_cast<const char *>(&table) + f.offset, sizeof fn);
        std::string name = std::string(tableName) + "." + f.name;
        out->push_back({name, fn != nullptr, providedByThisBuild(name)});
    }
}

template <typename Hook>
void addHook(std::vector<WiringEntry> *out, const char *name, Hook hook) {
    out->push_back({name, hook != nullptr, providedByThisBuild(name)});
}

#define KESTRUNE_FIELD(Table, field) TableField{#field, offsetof(Table, field)}

static_assert(sizeof(RunServices) == 21 * sizeof(AnyFunction), "name every run service below");
static_assert(sizeof(EngineHooks) == 9 * sizeof(AnyFunction), "name every engine hook below");
static_assert(sizeof(PlayDriverHooks) == 11 * sizeof(AnyFunction), "name every play-driver hook below");
static_assert(sizeof(AudioQueueHooks) == 6 * sizeof(AnyFunction), "name every audio-queue hook below");
static_assert(sizeof(SongReaderHooks) == 4 * sizeof(AnyFunction), "name every song-reader hook below");

}  // namespace

std::vector<WiringEntry> wiringEntries() {
    std::vector<WiringEntry> out;
    addTable(&out, "runServices", runServices,
             {KESTRUNE_FIELD(RunServices, expandFileList), KESTRUNE_FIELD(RunServices, shuffleFileList),
              KESTRUNE_FIELD(RunServices, sortFileList), KESTRUNE_FIELD(RunServices, buildFixedTables),
              KESTRUNE_FIELD(RunServices, clearSpecialPatches), KESTRUNE_FIELD(RunServices, resetTraceQueue),
              KESTRUNE_FIELD(RunServices, clearChannelDrumSettings), KESTRUNE_FIELD(RunServices, createDeviceLock),
              KESTRUNE_FIELD(RunServices, deleteDeviceLock), KESTRUNE_FIELD(RunServices, computeFragmentSize),
              KESTRUNE_FIELD(RunServices, openSoundFonts), KESTRUNE_FIELD(RunServices, setupAudioQueue),
              KESTRUNE_FIELD(RunServices, discardAudioQueue), KESTRUNE_FIELD(RunServices, setupCache),
              KESTRUNE_FIELD(RunServices, loadDefaultInstrument), KESTRUNE_FIELD(RunServices, freeArchiveCache),
              KESTRUNE_FIELD(RunServices, freeAllInstruments), KESTRUNE_FIELD(RunServices, releaseSongPools),
              KESTRUNE_FIELD(RunServices, freeSongInfo), KESTRUNE_FIELD(RunServices, freeToneBankConfig),
              KESTRUNE_FIELD(RunServices, closeSoundFonts)});
    addTable(&out, "engineHooks", engineHooks,
             {KESTRUNE_FIELD(EngineHooks, renderFrames), KESTRUNE_FIELD(EngineHooks, reportPlayTime),
              KESTRUNE_FIELD(EngineHooks, playEnd), KESTRUNE_FIELD(EngineHooks, queueWrdEvent),
              KESTRUNE_FIELD(EngineHooks, queueSherryEvent), KESTRUNE_FIELD(EngineHooks, chorusCopy),
              KESTRUNE_FIELD(EngineHooks, surroundChorusCopy), KESTRUNE_FIELD(EngineHooks, delayCopies),
              KESTRUNE_FIELD(EngineHooks, cacheLookup)});
    addTable(&out, "playDriverHooks", playDriverHooks,
             {KESTRUNE_FIELD(PlayDriverHooks, quitRequested), KESTRUNE_FIELD(PlayDriverHooks, pollCommands),
              KESTRUNE_FIELD(PlayDriverHooks, pollCommandsEarly), KESTRUNE_FIELD(PlayDriverHooks, skipEvents),
              KESTRUNE_FIELD(PlayDriverHooks, reduceForQueue), KESTRUNE_FIELD(PlayDriverHooks, resetPolyphony),
              KESTRUNE_FIELD(PlayDriverHooks, cachePrescan), KESTRUNE_FIELD(PlayDriverHooks, writeMidiFile),
              KESTRUNE_FIELD(PlayDriverHooks, reverbFeed), KESTRUNE_FIELD(PlayDriverHooks, reverbProcess),
              KESTRUNE_FIELD(PlayDriverHooks, reverbReset)});
    addTable(&out, "audioQueueHooks", audioQueueHooks,
             {KESTRUNE_FIELD(AudioQueueHooks, applyOutputEffects), KESTRUNE_FIELD(AudioQueueHooks, resetOutputEffects),
              KESTRUNE_FIELD(AudioQueueHooks, traceRunDue), KESTRUNE_FIELD(AudioQueueHooks, traceTimeToNext),
              KESTRUNE_FIELD(AudioQueueHooks, traceFlush), KESTRUNE_FIELD(AudioQueueHooks, pollCommandsEarly)});
    addTable(&out, "songReaderHooks", songReaderHooks,
             {KESTRUNE_FIELD(SongReaderHooks, moduleKind), KESTRUNE_FIELD(SongReaderHooks, importModule),
              KESTRUNE_FIELD(SongReaderHooks, readRecomposer), KESTRUNE_FIELD(SongReaderHooks, readWrdScript)});
    addHook(&out, "urlWarningHook", urlWarningHook);
    addHook(&out, "ctlDeferEventHook", ctlDeferEventHook);
    addHook(&out, "ctlLyricTextHook", ctlLyricTextHook);
    addHook(&out, "ctlWrdTracerIdHook", ctlWrdTracerIdHook);
    addHook(&out, "ctlPlayListHook", ctlPlayListHook);
    addHook(&out, "instrumentLoadedHook", instrumentLoadedHook);
    addHook(&out, "outputSongNameHook", outputSongNameHook);
    addHook(&out, "outputSongTitleHook", outputSongTitleHook);
    addHook(&out, "patchPreResampleHook", patchPreResampleHook);
    addHook(&out, "traceWrdCommandHook", traceWrdCommandHook);
    addHook(&out, "traceSherryHook", traceSherryHook);
    addHook(&out, "playListArchiveExpander", playListArchiveExpander);
    return out;
}
