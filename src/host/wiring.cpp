// Connects the subsystems: the control interface, the stream modules and every
// hook through which a lower layer calls up, assigned by name in one visible
// order, and the list the wiring check walks.
#include "host/wiring.h"

#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "engine/cache.h"
#include "engine/engine_parts.h"
#include "engine/play_driver.h"
#include "engine/trace_queue.h"
#include "core/control.h"
#include "host/host_interface.h"
#include "host/player.h"
#include "host/playlist.h"
#include "input/read_song.h"
#include "instruments/loading.h"
#include "instruments/patch_loader.h"
#include "modules/mikmod_bridge.h"
#include "modules/modules.h"
#include "output/output.h"
#include "stream/archive.h"
#include "stream/url.h"
#include "wrd/wrd.h"

namespace {
// The player the exported functions drive; it lives until the library is unloaded.
Player *gDefaultPlayer = nullptr;
}  // namespace

namespace {

// Every module, hook and interface kept in the calling thread's player,
// assigned by name. The player keeps its own copy of the interface record.
void wireCurrentPlayer(bool freshInterface) {
    // The control channel first: every later step may report.
    CoreState &core = coreState();
    if (freshInterface) core.ownInterface = *hostControlInterface();
    setCtl(&core.ownInterface);
    // The stream layer: every later step may open a file. Archive members are
    // asked before plain files.
    urlRegisterDefaultModules();
    urlRegisterArchiveModule();
    // The hooks through which a lower layer calls up, each assigned by name.
    // Song input reads tracker modules and WRD scripts through their subsystems.
    songReaderHooks().moduleKind = module_kind;
    songReaderHooks().importModule = import_module;
    songReaderHooks().readWrdScript = read_wrd_script;
    // The control channel defers events to the play-time trace queue.
    setCtlDeferEventHook(traceDeferEvent);
    // The instrument loader tells the play driver that loading took time, and
    // the cache converts fixed-note samples when their instrument loads.
    instrumentState().instrumentLoadedHook = afterInstrumentLoaded;
    instrumentState().patchPreResampleHook = preResampleFixed;
    // The file writers name per-song output files after the play list's song,
    // and the encoded ones give its title in their comments.
    outputSongHook() = playListCurrentSong;
    // The 'm' output writes the song as a MIDI file instead of playing it.
    engineParts().playDriverHooks.writeMidiFile = write_module_as_midi;
}

}  // namespace

void wirePlayer(Player &player) {
    PlayerBinding bind(player.parts);
    wireCurrentPlayer(true);
}

void installServices() {
    // The default player before anything else: every later step works on it.
    if (!gDefaultPlayer) {
        gDefaultPlayer = new Player();
        setDefaultPlayer(&gDefaultPlayer->parts);
    } else {
        // Called again: the calling thread's player gets every entry back.
        wireCurrentPlayer(false);
    }
    // libmikmod's loaders and our driver, once for the process.
    registerModuleLibrary();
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

// A hook table is a struct of function pointers only; its entries are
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

static_assert(sizeof(PlayDriverHooks) == 1 * sizeof(AnyFunction), "name every play-driver hook below");
static_assert(sizeof(SongReaderHooks) == 3 * sizeof(AnyFunction), "name every song-reader hook below");

}  // namespace

std::vector<WiringEntry> wiringEntries() {
    std::vector<WiringEntry> out;
    addTable(&out, "songReaderHooks", songReaderHooks(),
             {KESTRUNE_FIELD(SongReaderHooks, moduleKind), KESTRUNE_FIELD(SongReaderHooks, importModule),
              KESTRUNE_FIELD(SongReaderHooks, readWrdScript)});
    addTable(&out, "playDriverHooks", engineParts().playDriverHooks, {KESTRUNE_FIELD(PlayDriverHooks, writeMidiFile)});
    addHook(&out, "ctlDeferEventHook", ctlDeferEventHook);
    addHook(&out, "instrumentLoadedHook", instrumentState().instrumentLoadedHook);
    addHook(&out, "outputSongHook", outputSongHook());
    addHook(&out, "patchPreResampleHook", instrumentState().patchPreResampleHook);
    return out;
}
