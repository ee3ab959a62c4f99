// The renderer: a player of its own driven by the caller's thread. Its output
// driver is a buffer of mix values that the play driver's steps fill and the
// reads empty, converted to 16-bit or float samples; seeks replay the song's
// control events, and loops send the play driver back to the loop's start.
#include "kestrune_render.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/alloc.h"
#include "common/block_pool.h"
#include "common/run_abort.h"
#include "core/control.h"
#include "core/settings.h"
#include "engine/audio_feed.h"
#include "engine/channel.h"
#include "engine/effects.h"
#include "engine/engine_parts.h"
#include "engine/play_driver.h"
#include "engine/polyphony.h"
#include "host/config.h"
#include "host/host_run_state.h"
#include "host/library_config.h"
#include "host/main_sequence.h"
#include "host/option_effects.h"
#include "host/options.h"
#include "host/player.h"
#include "host/playlist.h"
#include "host/startup.h"
#include "host/startup_state.h"
#include "platform/output_file.h"
#include "host/host_state.h"
#include "input/song_info.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "platform/platform.h"
#include "stream/archive.h"
#include "stream/stream_state.h"
#include "stream/url.h"
#include "wrd/wrd.h"

namespace {

constexpr uint32_t kMagic = 0x4b52454eu;  // "KREN"
constexpr int32_t kDefaultRate = 44100;
constexpr size_t kErrorSize = 512;

// The calling thread's last error of a call without a valid handle.
thread_local char tError[kErrorSize];

void setThreadError(const char *format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;
void setThreadError(const char *format, ...) {
    va_list ap;
    va_start(ap, format);
    vsnprintf(tError, sizeof tError, format, ap);
    va_end(ap);
}

}  // namespace

struct KestruneRenderer {
    uint32_t magic = kMagic;
    Player player;
    OutputDriver sink{};
    int32_t rate = kDefaultRate;
    int32_t channels = 2;

    KestruneRenderLog log = nullptr;
    void *logUser = nullptr;
    std::string error;
    // The texts of error messages while a call runs: the last one becomes
    // the call's error text when it fails.
    std::string lastMessage;

    // Mix values the play driver wrote and no read took yet.
    std::vector<int32_t> pending;
    size_t pendingHead = 0;

    // The song.
    bool loaded = false;
    bool started = false;    // the play driver began the song (at the first read or seek)
    bool songEnded = false;  // the play driver finished the song
    bool atEnd = false;      // a seek to the end: reads give nothing
    SeqEvent *events = nullptr;
    int32_t songLength = 0;
    std::string name;
    std::string title;
    int32_t loopStart = -1;  // the song's loop points (samples), -1 none
    int32_t loopEnd = -1;
    int32_t loopSource = 0;
    // The loop in use: the section and the passes (0 forever).
    int32_t loopCount = 1;
    int32_t loopMode = KESTRUNE_LOOP_POINTS;
    int32_t sectionStart = 0;
    int32_t sectionEnd = 0;
    int32_t passIndex = 0;
    // The loop was set after the song passed the section's end: it applies
    // from the next load, start or seek.
    bool loopDeferred = false;
    int64_t position = 0;
};

namespace {

// ---- handles -------------------------------------------------------------------

// The renderers open now. Both live as long as the process: a host may
// close a renderer while the process ends.
platform::Mutex &registryLock() {
    static platform::Mutex *m = new platform::Mutex;
    return *m;
}

std::unordered_set<KestruneRenderer *> &registry() {
    static auto *live = new std::unordered_set<KestruneRenderer *>;
    return *live;
}

bool isLive(const KestruneRenderer *r) {
    if (!r) return false;
    platform::LockGuard g(registryLock());
    return registry().count(const_cast<KestruneRenderer *>(r)) != 0;
}

// ---- the interface and the messages --------------------------------------------

KestruneRenderer *owner() { return hostRunState().renderer; }

void forwardMessage(void *user, int32_t kind, int32_t level, const char *text) {
    KestruneRenderer *r = static_cast<KestruneRenderer *>(user);
    if (kind == MSG_ERROR || kind == MSG_FATAL || kind == MSG_WARNING) {
        r->lastMessage = text;
        while (!r->lastMessage.empty() && strchr(" \t\r\n", r->lastMessage.back())) r->lastMessage.pop_back();
    }
    if (r->log) r->log(r->logUser, kind, level, text);
}

int32_t ifaceOpen(int32_t, int32_t) { return 0; }
void ifaceClose() {}
// The renderer takes no player commands: its caller calls it instead.
int32_t ifaceRead(int32_t *) { return CMD_NONE; }
int32_t ifaceMessage(int32_t, int32_t, const char *, ...) { return 0; }
void ifaceEvent(ControlEvent *) {}

const ControlInterface kRendererInterface = {
    "renderer", 'R', 1, 0, 0, 0, ifaceOpen, ifaceClose, nullptr, ifaceRead, ifaceMessage, ifaceEvent,
};

// ---- the output: the buffer of mix values ---------------------------------------

int32_t sinkOpen() { return 0; }
void sinkClose() {}

int32_t sinkWrite(const char *bytes, int32_t count) {
    KestruneRenderer *r = owner();
    const size_t values = static_cast<size_t>(count) / sizeof(int32_t);
    // What reads left moves to the front before the buffer would grow, so
    // that it keeps the size it reached.
    if (r->pendingHead > 0 && r->pending.size() + values > r->pending.capacity()) {
        r->pending.erase(r->pending.begin(), r->pending.begin() + static_cast<std::ptrdiff_t>(r->pendingHead));
        r->pendingHead = 0;
    }
    const size_t at = r->pending.size();
    r->pending.resize(at + values);
    memcpy(r->pending.data() + at, bytes, values * sizeof(int32_t));
    return 0;
}

int32_t sinkControl(int32_t request, void *) {
    KestruneRenderer *r = owner();
    switch (request) {
    case PM_REQ_DISCARD:
        r->pending.clear();
        r->pendingHead = 0;
        return 0;
    case PM_REQ_FLUSH:
    case PM_REQ_PLAY_START:
    case PM_REQ_PLAY_END:
    case PM_REQ_OUTPUT_FINISH:
        return 0;
    default:
        return -1;
    }
}

size_t pendingFrames(const KestruneRenderer *r) {
    return (r->pending.size() - r->pendingHead) / static_cast<size_t>(r->channels);
}

// ---- calls ------------------------------------------------------------------------------

// Runs a call on the renderer's player, bound to the calling thread; an
// allocation failure or an aborted run ends the call with an error.
template <typename F>
int32_t onPlayer(KestruneRenderer *r, F &&f) {
    PlayerBinding bind(r->player.parts);
    r->lastMessage.clear();
    r->error.clear();
    resetAllocFailures();
    try {
        return f();
    } catch (const RunAborted &) {
        if (r->error.empty()) r->error = r->lastMessage.empty() ? "the renderer stopped after an error" : r->lastMessage;
    } catch (const std::bad_alloc &) {
        r->error = "out of memory";
    }
    return KESTRUNE_RENDER_ERROR;
}

int32_t fail(KestruneRenderer *r, const char *text) {
    r->error = text;
    if (!r->lastMessage.empty() && r->error.find(r->lastMessage) == std::string::npos) r->error += ": " + r->lastMessage;
    ctlMessage(MSG_ERROR, LV_NORMAL, "%s", r->error.c_str());
    return KESTRUNE_RENDER_ERROR;
}

bool checkHandle(KestruneRenderer *r, const char *call) {
    if (isLive(r)) return true;
    setThreadError("%s: %s", call, r ? "the renderer is closed or was never opened" : "no renderer (a null handle)");
    return false;
}

// ---- the song -----------------------------------------------------------------------

void dropSong(KestruneRenderer *r) {
    if (!r->loaded) return;
    r->loaded = false;
    closeSongForSteps(r->events);
    r->events = nullptr;
    r->pending.clear();
    r->pendingHead = 0;
    platform::clearProtectedInputs(streamState().protectedInputs);
}

// No file the renderer writes may overwrite the song it reads (nor the
// archive a member comes from).
void protectSong(const std::string &path) {
    platform::protectInputFile(streamState().protectedInputs, path.c_str());
    const size_t member = path.rfind('#');
    if (member != std::string::npos) platform::protectInputFile(streamState().protectedInputs, path.substr(0, member).c_str());
}

bool loopsForever(const KestruneRenderer *r) { return r->loopCount == 0; }

int64_t sectionLength(const KestruneRenderer *r) { return static_cast<int64_t>(r->sectionEnd) - r->sectionStart; }

// The shortest section a loop repeats: every pass replays the song's control
// events up to the section's start, so a song whose loop is a few samples
// long would take ever longer to render.
int32_t shortestSection(const KestruneRenderer *r) { return r->rate / 100; }

// The section the loop setting repeats in this song; none when it is shorter
// than the shortest.
void chooseSection(KestruneRenderer *r) {
    const bool points = r->loopSource != 0 && r->loopEnd - r->loopStart >= shortestSection(r);
    if (r->loopMode == KESTRUNE_LOOP_POINTS && points) {
        r->sectionStart = r->loopStart;
        r->sectionEnd = r->loopEnd;
    } else {
        r->sectionStart = 0;
        r->sectionEnd = r->songLength;
    }
    if (r->sectionEnd - r->sectionStart < shortestSection(r)) r->sectionEnd = r->sectionStart;
}

bool hasLoop(const KestruneRenderer *r) { return r->loopCount != 1 && sectionLength(r) > 0; }

int64_t unrolledLength(const KestruneRenderer *r) {
    if (!hasLoop(r)) return r->songLength;
    if (loopsForever(r)) return KESTRUNE_RENDER_UNBOUNDED;
    return r->songLength + static_cast<int64_t>(r->loopCount - 1) * sectionLength(r);
}

// Tells the play driver how many loop passes are left after the current one.
void planPasses(KestruneRenderer *r) {
    PlayDriverState &d = engineParts().playDriver;
    d.loopStart = r->sectionStart;
    d.loopEnd = r->sectionEnd;
    if (!hasLoop(r) || r->loopDeferred) d.loopPassesLeft = 0;
    else if (loopsForever(r)) d.loopPassesLeft = -1;
    else d.loopPassesLeft = std::max(0, r->loopCount - 1 - r->passIndex);
    d.endCheck = d.loopPassesLeft == 0;
}

// Where frame f of the passes lies in the song: the pass and the sample.
void locate(const KestruneRenderer *r, int64_t f, int32_t *pass, int32_t *sample) {
    *pass = 0;
    if (!hasLoop(r) || f < r->sectionEnd) {
        *sample = static_cast<int32_t>(f);
        return;
    }
    const int64_t len = sectionLength(r);
    int64_t k = (f - r->sectionEnd) / len + 1;
    int64_t s = r->sectionStart + (f - r->sectionEnd) % len;
    if (!loopsForever(r) && k >= r->loopCount) {
        k = r->loopCount - 1;
        s = f - k * len;
    }
    *pass = static_cast<int32_t>(k);
    *sample = static_cast<int32_t>(s);
}

// Moves the song to a frame of the passes: the audio discarded, the effects
// restarted, the control events replayed up to the song's sample there.
void seekTo(KestruneRenderer *r, int64_t frame) {
    int32_t pass = 0, sample = 0;
    locate(r, frame, &pass, &sample);
    audioFeedFlush(1, nullptr);
    reverbReset(r->rate);
    clearReverbSends();
    r->passIndex = pass;
    r->loopDeferred = false;
    planPasses(r);
    EngineParts &E = engineParts();
    E.playDriver.resumePosition = 1;
    seekSongTo(sample);
    if (E.playDriver.resumePosition) E.playState.currentEvent++;
    r->pending.clear();
    r->pendingHead = 0;
    r->songEnded = false;
    r->atEnd = false;
    r->position = frame;
}

// Steps the play driver until `frames` frames wait or the song ended.
void fill(KestruneRenderer *r, size_t frames) {
    PlayDriverState &d = engineParts().playDriver;
    while (!r->songEnded && pendingFrames(r) < frames) {
        const int32_t before = d.loopPassesLeft;
        const int32_t rc = playSongStep();
        if (d.loopPassesLeft != before) r->passIndex++;
        if (rc != 0) {
            r->songEnded = true;
            playSongFinish();
        }
    }
}

int32_t ensureStarted(KestruneRenderer *r);

template <typename Sample>
int32_t readFrames(KestruneRenderer *r, Sample *out, int32_t frames, const char *call,
                   void (*convert)(const int32_t *, Sample *, int32_t)) {
    if (!checkHandle(r, call)) return KESTRUNE_RENDER_ERROR;
    return onPlayer(r, [&]() -> int32_t {
        if (!r->loaded) return fail(r, "no song is loaded");
        if (frames < 1) return fail(r, "the frame count must be at least 1");
        if (!out) return fail(r, "no buffer to read into");
        if (ensureStarted(r) != KESTRUNE_RENDER_OK) return KESTRUNE_RENDER_ERROR;
        if (r->atEnd) return 0;
        fill(r, static_cast<size_t>(frames));
        const size_t n = std::min(pendingFrames(r), static_cast<size_t>(frames));
        const size_t values = n * static_cast<size_t>(r->channels);
        convert(r->pending.data() + r->pendingHead, out, static_cast<int32_t>(values));
        r->pendingHead += values;
        if (r->pendingHead == r->pending.size()) {
            r->pending.clear();
            r->pendingHead = 0;
        }
        r->position += static_cast<int64_t>(n);
        return static_cast<int32_t>(n);
    });
}

// The song's title in UTF-8 from its record.
void takeSongFacts(KestruneRenderer *r) {
    const SongInfo *info = currentSongInfo();
    r->title.clear();
    if (const char *t = playListCurrentTitle()) r->title = t;
    int32_t start = -1, end = -1;
    if (song_loop_samples(info, &start, &end) && end > start) {
        r->loopStart = start;
        r->loopEnd = end;
        r->loopSource = info->loop.source;
    } else {
        r->loopStart = r->loopEnd = -1;
        r->loopSource = 0;
    }
}

// The renderer at the song's first frame, in its first pass, nothing waiting.
void rewind(KestruneRenderer *r) {
    r->passIndex = 0;
    r->loopDeferred = false;
    planPasses(r);
    r->pending.clear();
    r->pendingHead = 0;
    r->songEnded = false;
    r->atEnd = false;
    r->position = 0;
}

int32_t loadSongInto(KestruneRenderer *r, const char *name, UrlStream *stream) {
    dropSong(r);
    r->name = name;
    if (!stream) protectSong(r->name);
    SeqEvent *events = nullptr;
    int32_t samples = 0;
    int32_t rc = openSongForSteps(r->name.c_str(), stream, &events, &samples);
    if (rc != 0 || !events) return fail(r, "the song could not be loaded");
    r->events = events;
    r->songLength = samples;
    r->loaded = true;
    takeSongFacts(r);
    chooseSection(r);
    rewind(r);
    r->started = false;
    return KESTRUNE_RENDER_OK;
}

// The play driver begins the song at its start, as a run begins it.
bool startSong(KestruneRenderer *r) {
    if (r->started) {
        // Played before: the song starts again as loading left it.
        EngineParts &E = engineParts();
        E.playDriver.resumePosition = 0;
        E.playState.globalTranspose = 0;
        E.playState.timeRatio = 1.0;
        resetPolyphonyForSong();
        reverbReset(r->rate);
        clearReverbSends();
    }
    rewind(r);
    r->started = true;
    if (playSongStart(r->events, r->songLength) == 0) return true;
    r->songEnded = true;
    return false;
}

// A song is begun when it is first read or moved in (writing a file begins
// it itself).
int32_t ensureStarted(KestruneRenderer *r) {
    if (r->started || startSong(r)) return KESTRUNE_RENDER_OK;
    return fail(r, "the song could not be started");
}

// ---- writing a file ------------------------------------------------------------

// The song from its start into a file through the file output the -O text
// chooses, as `kestrune -O<mode> -o path` writes it; the buffer is the output
// again afterwards, and the renderer stands at the end.
int32_t writeSong(KestruneRenderer *r, const char *mode, const char *path) {
    std::string name(path);
    struct Restore {
        KestruneRenderer *r;
        OutputDriver *driver = nullptr;
        char *ownName = nullptr;
        bool open = false;
        ~Restore() {
            if (driver) {
                if (open) driver->closeDriver();
                driver->name = ownName;
            }
            play_mode() = &r->sink;
            audioFeedSetupForRun();
        }
    } restore{r};
    if (selectOutputMode(mode) != 0) return fail(r, "bad output mode");
    OutputDriver *w = play_mode();
    if (w == &r->sink || !(w->flags & ODF_PCM) || !w->writeSamples || (w->flags & ODF_DEVICE_QUEUE))
        return fail(r, "the output mode writes no sound file");
    if (encodingChannels(w->encoding) != r->channels)
        return fail(r, r->channels == 1 ? "the output mode writes two channels; the renderer renders one (-OM)"
                                        : "the output mode writes one channel; the renderer renders two");
    restore.driver = w;
    restore.ownName = w->name;
    w->name = &name[0];
    w->rate = r->rate;
    w->extra[1] = audioQueueFragmentSizeForRun();
    if (w->openDriver() != 0) return fail(r, "the output file could not be opened");
    restore.open = true;
    audioFeedSetupForRun();
    if (w->control) w->control(PM_REQ_PLAY_START, const_cast<char *>(r->name.c_str()));
    if (!startSong(r)) return fail(r, "the song could not be started");
    int32_t rc = 0;
    while ((rc = playSongStep()) == 0) {
    }
    playSongFinish();
    if (w->control) w->control(PM_REQ_PLAY_END, nullptr);
    r->songEnded = true;
    r->atEnd = true;
    // The frames written: the last pass's own, and the passes before it.
    r->position = engineParts().playState.currentSample;
    if (hasLoop(r)) r->position += static_cast<int64_t>(r->loopCount - 1) * sectionLength(r);
    if (rc == -1) return fail(r, "writing the output file failed");
    return KESTRUNE_RENDER_OK;
}

// ---- opening --------------------------------------------------------------------

// Whether the options read a configuration of their own (-c), found without
// applying any option.
bool optionsReadConfiguration(int argc, char **argv) {
    OptionScanner scanner;
    CoreState &core = coreState();
    void (*sink)(void *, int32_t, int32_t, const char *) = core.messageSink;
    core.messageSink = [](void *, int32_t, int32_t, const char *) {};
    bool found = false;
    int letter;
    while ((letter = scanNextOption(scanner, argc, argv)) != -1)
        if (letter == 'c') found = true;
    core.messageSink = sink;
    return found;
}

// -O in a renderer's options: no output mode, only the channels ("-OM",
// "-OrM", "-OS").
int takeChannelOption(KestruneRenderer *r, const char *text) {
    const char *modifiers = text;
    if (*modifiers && outputDriverById(static_cast<unsigned char>(*modifiers))) modifiers++;
    std::string letters(modifiers);
    const size_t comma = letters.find(',');
    if (comma != std::string::npos) letters.resize(comma);
    uint32_t enc = r->sink.encoding;
    if (applyFormatModifiers(&enc, letters.c_str())) return 1;
    r->sink.encoding = (r->sink.encoding & ~static_cast<uint32_t>(ENC_MONO)) | (enc & ENC_MONO);
    return 0;
}

// -i in a renderer's options: only the verbosity letters count.
void takeInterfaceOption(const char *text) {
    for (const char *p = *text ? text + 1 : text; *p; p++) {
        if (*p == 'v') ctl()->verbosity++;
        else if (*p == 'q') ctl()->verbosity--;
    }
}

int32_t setUp(KestruneRenderer *r, int argc, char **argv) {
    PlayerSettings &s = playerSettings();
    resetStartupState();
    hostRunState().run = RunParts();
    initialiseRun();
    strcpy(s.programName, "kestrune");

    if (!optionsReadConfiguration(argc, argv)) {
        const std::string config = libraryConfigPath();
        if (config.empty()) return fail(r, "the library cannot tell where its configuration is; give -c");
        if (readConfigFile(config.c_str(), 0, 0) != 0) {
            std::string text = "cannot read the configuration beside the library (" + config + ")";
            return fail(r, text.c_str());
        }
        startupState().configurationFound = true;
    }

    OptionScanner scanner;
    int letter;
    while ((letter = scanNextOption(scanner, argc, argv)) != -1) {
        int errors = 0;
        if (letter == 'O') errors = takeChannelOption(r, scanner.argument);
        else if (letter == 'i') takeInterfaceOption(scanner.argument);
        else if (letter == 'h') return fail(r, "-h: the renderer shows no help");
        else if (letter == 'W' && scanner.argument[0] != 'R')
            return fail(r, "-W: a renderer draws no WRD screen (it prints nothing)");
        else errors = setPlayerOption(letter, scanner.argument, kFromCommandLine);
        if (startupState().helpRequested) return fail(r, "the renderer shows no help");
        if (errors != 0) return fail(r, "bad options");
    }
    if (scanner.nextIndex < argc) {
        std::string text = std::string("the options name a song (") + argv[scanner.nextIndex] +
                           "): a renderer loads its songs with kestruneRenderLoad";
        return fail(r, text.c_str());
    }
    if (readLateConfiguration() != 0) return fail(r, "the configuration could not be read");

    play_mode() = &r->sink;
    finishSettings();
    r->rate = r->sink.rate;
    r->channels = encodingChannels(r->sink.encoding);
    wrdt()->openTracer("");
    hostRunState().run.tracerOpen = true;
    prepareForSongs();
    return KESTRUNE_RENDER_OK;
}

void tearDown(KestruneRenderer *r) {
    PlayerBinding bind(r->player.parts);
    try {
        dropSong(r);
        if (hostRunState().run.tracerOpen) wrdt()->closeTracer();
        hostRunState().run = RunParts();
        freeArchiveCache();
        freeRunData();
        returnRecycledBlocks();
    } catch (...) {
    }
}

}  // namespace

extern "C" {

KESTRUNE_EXPORT KestruneRenderer *KESTRUNE_CALL kestruneRenderOpen(const char *options) {
    tError[0] = '\0';
    KestruneRenderer *r = new (std::nothrow) KestruneRenderer;
    if (!r) {
        setThreadError("kestruneRenderOpen: out of memory");
        return nullptr;
    }
    r->sink = OutputDriver{kDefaultRate, ENC_16BIT | ENC_SIGNED | ENC_MIX32, ODF_PCM, -1, {0, 0, 0, 0, 0},
                           "renderer buffer", '-', nullptr, sinkOpen, sinkClose, sinkWrite, sinkControl};
    int32_t rc = KESTRUNE_RENDER_ERROR;
    {
        PlayerBinding bind(r->player.parts);
        hostRunState().renderer = r;
        CoreState &core = coreState();
        core.ownInterface = kRendererInterface;
        setCtl(&core.ownInterface);
        core.messageSink = forwardMessage;
        core.messageSinkUser = r;
        core.takesBreaks = false;
        std::string line = std::string("kestrune ") + (options ? options : "");
        int argc = 0;
        char **argv = host::splitCommandLine(line.c_str(), &argc);
        if (!argv) {
            r->error = "out of memory";
        } else {
            rc = onPlayer(r, [&] { return setUp(r, argc, argv); });
            host::freeArgv(argv);
        }
    }
    if (rc != KESTRUNE_RENDER_OK) {
        setThreadError("kestruneRenderOpen: %s", r->error.empty() ? "failed" : r->error.c_str());
        tearDown(r);
        delete r;
        return nullptr;
    }
    platform::LockGuard g(registryLock());
    registry().insert(r);
    return r;
}

KESTRUNE_EXPORT void KESTRUNE_CALL kestruneRenderClose(KestruneRenderer *r) {
    {
        platform::LockGuard g(registryLock());
        if (!r || registry().erase(r) == 0) return;
    }
    tearDown(r);
    r->magic = 0;
    delete r;
}

KESTRUNE_EXPORT const char *KESTRUNE_CALL kestruneRenderError(const KestruneRenderer *r) {
    if (!isLive(r)) return tError;
    return r->error.c_str();
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderSetLog(KestruneRenderer *r, KestruneRenderLog log, void *user) {
    if (!checkHandle(r, "kestruneRenderSetLog")) return KESTRUNE_RENDER_ERROR;
    r->log = log;
    r->logUser = user;
    return KESTRUNE_RENDER_OK;
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderRate(KestruneRenderer *r) {
    return checkHandle(r, "kestruneRenderRate") ? r->rate : KESTRUNE_RENDER_ERROR;
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderChannels(KestruneRenderer *r) {
    return checkHandle(r, "kestruneRenderChannels") ? r->channels : KESTRUNE_RENDER_ERROR;
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderLoad(KestruneRenderer *r, const char *path) {
    if (!checkHandle(r, "kestruneRenderLoad")) return KESTRUNE_RENDER_ERROR;
    return onPlayer(r, [&]() -> int32_t {
        if (!path || !*path) {
            dropSong(r);
            return fail(r, "no file name");
        }
        if (strcmp(path, "-") == 0) {
            dropSong(r);
            return fail(r, "a renderer reads no song from standard input; load it from memory");
        }
        return loadSongInto(r, path, nullptr);
    });
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderLoadMemory(KestruneRenderer *r, const void *data, int64_t size,
                                                              const char *name) {
    if (!checkHandle(r, "kestruneRenderLoadMemory")) return KESTRUNE_RENDER_ERROR;
    return onPlayer(r, [&]() -> int32_t {
        if (!data || size <= 0) {
            dropSong(r);
            return fail(r, "no song data");
        }
        if (size > 0x7fffffff) {
            dropSong(r);
            return fail(r, "the song data is too large");
        }
        char *copy = static_cast<char *>(malloc(static_cast<size_t>(size)));
        if (!copy) {
            dropSong(r);
            return fail(r, "out of memory");
        }
        memcpy(copy, data, static_cast<size_t>(size));
        UrlStream *stream = streamMemOpen(copy, static_cast<long>(size), 1);
        if (!stream) {
            free(copy);
            dropSong(r);
            return fail(r, "out of memory");
        }
        HeldStream held(stream);
        return loadSongInto(r, name && *name ? name : "memory.mid", stream);
    });
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderRead(KestruneRenderer *r, int16_t *out, int32_t frames) {
    return readFrames<int16_t>(r, out, frames, "kestruneRenderRead", mixToInt16);
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderReadFloat(KestruneRenderer *r, float *out, int32_t frames) {
    return readFrames<float>(r, out, frames, "kestruneRenderReadFloat", mixToFloat);
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderSeek(KestruneRenderer *r, int64_t frame) {
    if (!checkHandle(r, "kestruneRenderSeek")) return KESTRUNE_RENDER_ERROR;
    return onPlayer(r, [&]() -> int32_t {
        if (!r->loaded) return fail(r, "no song is loaded");
        if (frame < 0) return fail(r, "the frame must not be negative");
        if (ensureStarted(r) != KESTRUNE_RENDER_OK) return KESTRUNE_RENDER_ERROR;
        const int64_t length = unrolledLength(r);
        if (length != KESTRUNE_RENDER_UNBOUNDED && frame >= length) {
            seekTo(r, length);
            r->atEnd = true;
            return frame > length ? KESTRUNE_RENDER_CLAMPED : KESTRUNE_RENDER_OK;
        }
        seekTo(r, frame);
        return KESTRUNE_RENDER_OK;
    });
}

KESTRUNE_EXPORT int64_t KESTRUNE_CALL kestruneRenderPosition(KestruneRenderer *r) {
    if (!checkHandle(r, "kestruneRenderPosition")) return KESTRUNE_RENDER_ERROR;
    if (!r->loaded) {
        r->error = "no song is loaded";
        return KESTRUNE_RENDER_ERROR;
    }
    return r->position;
}

KESTRUNE_EXPORT int64_t KESTRUNE_CALL kestruneRenderLength(KestruneRenderer *r) {
    if (!checkHandle(r, "kestruneRenderLength")) return KESTRUNE_RENDER_ERROR;
    if (!r->loaded) {
        r->error = "no song is loaded";
        return KESTRUNE_RENDER_ERROR;
    }
    return unrolledLength(r);
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderSetLoop(KestruneRenderer *r, int32_t count, int32_t mode) {
    if (!checkHandle(r, "kestruneRenderSetLoop")) return KESTRUNE_RENDER_ERROR;
    return onPlayer(r, [&]() -> int32_t {
        if (count < 0) return fail(r, "the loop count must not be negative");
        if (mode != KESTRUNE_LOOP_POINTS && mode != KESTRUNE_LOOP_WHOLE) return fail(r, "unknown loop mode");
        r->loopCount = count;
        r->loopMode = mode;
        if (!r->loaded) return KESTRUNE_RENDER_OK;
        chooseSection(r);
        // A song already past the section's end plays on to its end.
        r->loopDeferred = r->started && r->passIndex == 0 && engineParts().playState.currentSample > r->sectionEnd;
        planPasses(r);
        return KESTRUNE_RENDER_OK;
    });
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderGetInfo(KestruneRenderer *r, KestruneSongInfo *info) {
    if (!checkHandle(r, "kestruneRenderGetInfo")) return KESTRUNE_RENDER_ERROR;
    return onPlayer(r, [&]() -> int32_t {
        if (!info) return fail(r, "no record to fill");
        if (!r->loaded) return fail(r, "no song is loaded");
        info->title = r->title.c_str();
        info->length = r->songLength;
        info->loopStart = r->loopStart;
        info->loopEnd = r->loopEnd;
        info->loopSource = r->loopSource;
        info->rate = r->rate;
        info->channels = r->channels;
        return KESTRUNE_RENDER_OK;
    });
}

KESTRUNE_EXPORT int32_t KESTRUNE_CALL kestruneRenderWriteFile(KestruneRenderer *r, const char *mode, const char *path) {
    if (!checkHandle(r, "kestruneRenderWriteFile")) return KESTRUNE_RENDER_ERROR;
    return onPlayer(r, [&]() -> int32_t {
        if (!r->loaded) return fail(r, "no song is loaded");
        if (!mode || !*mode) return fail(r, "no output mode");
        if (!path || !*path) return fail(r, "no output file name");
        if (hasLoop(r) && loopsForever(r)) return fail(r, "a song that loops forever makes no file");
        return writeSong(r, mode, path);
    });
}

}  // extern "C"
