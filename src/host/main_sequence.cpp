// The main sequence of a run and its play start: from the argument vector to
// the play list and back, closing whatever was opened however the run ends.
#include "host/main_sequence.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "common/alloc.h"
#include "common/block_pool.h"
#include "common/run_abort.h"
#include "common/string_list.h"
#include "core/break_count.h"
#include "core/control.h"
#include "host/help_text.h"
#include "host/host_run_state.h"
#include "host/options.h"
#include "host/playlist.h"
#include "core/settings.h"
#include "host/startup.h"
#include "host/startup_state.h"
#include "engine/audio_feed.h"
#include "engine/cache.h"
#include "engine/play_driver.h"
#include "input/song_info.h"
#include "instruments/banks.h"
#include "instruments/default_instrument.h"
#include "instruments/font_instruments.h"
#include "instruments/loading.h"
#include "instruments/soundfont_registry.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "output/waveout_driver.h"
#include "platform/output_file.h"
#include "stream/archive.h"
#include "stream/file_search.h"
#include "stream/stream_state.h"
#include "platform/platform.h"
#include "wrd/wrd.h"

namespace {


// What the current run has opened.
RunParts &openedParts() { return hostRunState().run; }

bool listFreeInterface() { return ctl()->id != 0 && strchr(kListFreeInterfaces, ctl()->id) != nullptr; }

// Sets the program name from argument 0: the text after its last separator.
bool takeProgramName(const char *argument0) {
    const char *name = argument0 ? argument0 : "";
    if (const char *sep = strrchr(name, platform::kPathSep)) name = sep + 1;
    size_t length = strlen(name);
    if (length >= sizeof playerSettings().programName) {
        // A cut name would not be the program's name.
        ctlMessage(MSG_ERROR, LV_NORMAL, "The program name is too long (at most %d characters)", kNameBufferSize - 1);
        return false;
    }
    memcpy(playerSettings().programName, name, length + 1);
    return true;
}

void closeOutput(bool discard) {
    if (!openedParts().outputOpen) return;
    openedParts().outputOpen = false;
    // Discarding first lets a file writer complete its header without the rest of the queue.
    if (discard && play_mode()->control) play_mode()->control(PM_REQ_DISCARD, nullptr);
    play_mode()->closeDriver();
}

// Closes what the play start opened, in the reverse order of opening.
void closeRunParts(bool discardOutput) {
    closeOutput(discardOutput);
    if (openedParts().interfaceOpen) {
        openedParts().interfaceOpen = false;
        ctl()->close();
    }
    if (openedParts().tracerOpen) {
        openedParts().tracerOpen = false;
        wrdt()->closeTracer();
    }
    if (openedParts().deviceLockCreated) {
        openedParts().deviceLockCreated = false;
        waveOutDeleteLock();
    }
    if (openedParts().handlersInstalled) {
        openedParts().handlersInstalled = false;
        platform::removeBreakHandlers();
    }
    if (openedParts().namedDriver) {
        // The driver only borrowed the -o text for this run.
        openedParts().namedDriver->name = openedParts().driverOwnName;
        openedParts().namedDriver = nullptr;
        openedParts().driverOwnName = nullptr;
    }
}

// The files this run reads, which no output may overwrite: every name as
// given and as expanded, without a "file:" or mail prefix, the archive of an
// archive member, and a relative name along the search path too (where the
// song may be found).
void protectAlongSearchPath(const std::string &path) {
    if (path.empty()) return;
    platform::protectInputFile(streamState().protectedInputs, path.c_str());
    if (platform::isAbsolutePath(path.c_str())) return;
    for (int i = 0; i < pathListCount(); i++) {
        std::string dir = pathListEntry(i);
        if (!dir.empty() && dir.back() != '/' && dir.back() != platform::kPathSep) dir += platform::kPathSep;
        platform::protectInputFile(streamState().protectedInputs, (dir + path).c_str());
    }
}

void protectInputs(int count, char **names) {
    for (int i = 0; names && i < count; i++) {
        if (!names[i] || strcmp(names[i], "-") == 0) continue;
        std::string path = names[i];
        for (const char *prefix : {"file:", "mail:", "mime:"})
            if (path.compare(0, strlen(prefix), prefix) == 0) path.erase(0, strlen(prefix));
        protectAlongSearchPath(path);
        const size_t member = path.rfind('#');
        if (member != std::string::npos) protectAlongSearchPath(path.substr(0, member));
    }
}

// Puts back the -B fragment size a run without fragment settings set aside:
// settings last from run to run.
void restoreFragmentBits() {
    if (startupState().setAsideFragmentBits < 0) return;
    playerSettings().fragmentBits = startupState().setAsideFragmentBits;
    startupState().setAsideFragmentBits = -1;
}

void freeExpandedList() {
    if (!openedParts().expandedList) return;
    // Sorting and shuffling reordered the pointers in place; the block goes
    // from its own start.
    freeStringArray(openedParts().expandedList);
    openedParts().expandedList = nullptr;
}

}  // namespace

void prepareForSongs() {
    PlayerSettings &s = playerSettings();
    if (s.controlRatioOption != 0) {
        s.controlRatio = s.controlRatioOption;
    } else {
        int32_t ratio = play_mode()->rate / 1000;
        s.controlRatio = ratio < 1 ? 1 : ratio > 255 ? 255 : ratio;
    }

    initSoundFonts();
    audioFeedSetupForRun();
    if (s.cacheSize > 0) cacheReset();
    if (s.defaultInstrumentFile[0]) installDefaultInstrument(s.defaultInstrumentFile);
}

void freeRunData() {
    freeAllInstrumentsAtRunEnd();
    releaseSongPools();
    free_song_infos();
    freeToneBankConfig();
    // After the instruments: their titles are the SoundFonts' preset names.
    freeSoundFontRegistry();
    freeExpandedList();
    platform::clearProtectedInputs(streamState().protectedInputs);
    restoreFragmentBits();
}

namespace {

void reportNoConfiguration() {
    if (startupState().configurationFound) {
        ctlMessage(MSG_ERROR, LV_NORMAL, "Try %s -h for help", playerSettings().programName);
        return;
    }
    std::string system = systemConfigPath();
    std::string program = programConfigPath();
    ctlMessage(MSG_FATAL, LV_NORMAL, "%s: Can't read any configuration file.\nPlease check %s or %s",
               playerSettings().programName, system.c_str(), program.c_str());
}

int playStart(int count, char **files) {
    PlayerSettings &s = playerSettings();
    if (count == 0 && !listFreeInterface()) return 0;

    bool toStdout = false;
    if (s.outputFileName) {
        openedParts().namedDriver = play_mode();
        openedParts().driverOwnName = play_mode()->name;
        play_mode()->name = s.outputFileName;
        toStdout = strcmp(s.outputFileName, "-") == 0;
    }
    bool fromStdin = false;
    for (int i = 0; i < count; i++)
        if (strcmp(files[i], "-") == 0) fromStdin = true;

    // These two failures go to standard error: the interface may not be usable.
    char text[512];
    if (ctl()->open(fromStdin, toStdout) != 0) {
        snprintf(text, sizeof text, "Couldn't open %s (`%c')\r\n", ctl()->description, static_cast<char>(ctl()->id));
        platform::putText(stderr, text);
        closeRunParts(false);
        return 3;
    }
    openedParts().interfaceOpen = true;
    if (wrdt()->openTracer(s.wrdTracerOptions ? s.wrdTracerOptions : "") != 0) {
        snprintf(text, sizeof text, "Couldn't open WRD Tracer: %s (`%c')\r\n", wrdt()->description,
                 static_cast<char>(wrdt()->id));
        platform::putText(stderr, text);
        closeRunParts(false);
        return 1;
    }
    openedParts().tracerOpen = true;

    platform::installBreakHandlers(runBreakCounter(), runStopSignalSlot());
    openedParts().handlersInstalled = true;

    ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Initialize for Critical Section");
    waveOutCreateLock();
    openedParts().deviceLockCreated = true;

    if (s.raisePriority && !platform::raiseThreadPriority())
        ctlMessage(MSG_ERROR, LV_NORMAL, "Error raising process priority");

    ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "Open output: %c, %s", static_cast<char>(play_mode()->id),
               play_mode()->description);
    if (play_mode()->flags & ODF_PCM) {
        play_mode()->extra[1] = audioQueueFragmentSizeForRun();
        ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "requesting fragment size: %d", static_cast<int>(play_mode()->extra[1]));
    }
    if (play_mode()->openDriver() != 0) {
        ctlMessage(MSG_FATAL, LV_NORMAL, "Couldn't open %s (`%c')", play_mode()->description,
                   static_cast<char>(play_mode()->id));
        closeRunParts(false);
        return 2;
    }
    openedParts().outputOpen = true;

    prepareForSongs();

    if (ctl()->flags & CIF_SHUFFLE)
        shuffleFileList(count, files);
    else if (ctl()->flags & CIF_SORT)
        sortFileList(count, files);

    int result = 0;
    ctlMessage(MSG_INFO, LV_DEBUG_SILLY, "pass_playing_list() nfiles=%d", count);
    if (!ctl()->pass_playing_list) {
        // Without the play-list loop nothing would be played; that is no success.
        ctlMessage(MSG_ERROR, LV_NORMAL, "%s: there is no play list in this build; nothing was played",
                   playerSettings().programName);
        result = 1;
    } else {
        // The list's own result: -1 when the output of a song failed.
        if (ctl()->pass_playing_list(count, files) == -1) result = 2;
    }

    if (runBreakCount() != 0) audioFeedFlush(1, pollCommandsEarly);
    closeRunParts(false);
    freeArchiveCache();
    return result;
}

// Steps 4 to 11 of a run; anything that ends the run early unwinds out of here.
int runAfterBanner(int argc, char **argv) {
    initialiseRun();
    readStandardConfiguration();
    if (startupState().helpRequested) return 0;

    OptionScanner scanner;
    int errors = 0;
    int letter;
    while ((letter = scanNextOption(scanner, argc, argv)) != -1) {
        errors = setPlayerOption(letter, scanner.argument, kFromCommandLine);
        if (startupState().helpRequested) return 0;
        if (errors != 0) break;
    }
    errors += readLateConfiguration();
    if (startupState().helpRequested) return 0;

    int firstFile = scanner.nextIndex;
    if (errors != 0 || (firstFile >= argc && !listFreeInterface())) {
        reportNoConfiguration();
        return 1;
    }

    finishSettings();

    int count = argc - firstFile;
    char **files = argv + firstFile;
    protectInputs(count, files);
    if (count > 0 && ctl()->id != 'r' && ctl()->id != 'A') {
        int expandedCount = count;
        openedParts().expandedList = expandFileList(&expandedCount, files);
        files = openedParts().expandedList;
        count = files ? expandedCount : 0;
        protectInputs(count, files);
    }

    int result = playStart(count, files);
    freeRunData();
    return result;
}

void cleanUpAbortedRun() {
    // The cleanup itself may run out of memory again; the run is over either way.
    try {
        closeRunParts(true);
        freeArchiveCache();
        freeRunData();
    } catch (...) {
    }
    freeExpandedList();
    platform::clearProtectedInputs(streamState().protectedInputs);
    restoreFragmentBits();
}

}  // namespace

namespace {
// Puts the interface options back when the run ends, whichever way it ends.
struct InterfaceOptionsGuard {
    CtlOptions saved = ctlSaveOptions();
    ~InterfaceOptionsGuard() { ctlRestoreOptions(saved); }
};
}  // namespace

int runMainSequence(int argc, char **argv) {
    InterfaceOptionsGuard interfaceOptions;
    openedParts() = RunParts();
    resetRunBreakCount();
    resetStartupState();
    // A failure the checked allocators remember belongs to the run that had
    // it: the next run starts with allocation working again.
    resetAllocFailures();
    platform::clearProtectedInputs(streamState().protectedInputs);

    if (argc < 1 || !argv || !takeProgramName(argv[0])) return 1;
    // The front-end name table of other players is left out: it could only
    // select interfaces this library does not have.
    if (argc == 1 && !listFreeInterface()) {
        writeVersionBanner(stdout);
        return 0;
    }
    int result = 0;
    try {
        result = runAfterBanner(argc, argv);
    } catch (const RunAborted &aborted) {
        cleanUpAbortedRun();
        result = aborted.status;
    } catch (const std::bad_alloc &) {
        ctlMessage(MSG_FATAL, LV_NORMAL, "Sorry. Couldn't alloc memory.");
        cleanUpAbortedRun();
        result = 10;
    }
    // What the run's pools gave back waits on the recycled list; the process
    // does not keep it between runs.
    returnRecycledBlocks();
    return result;
}
