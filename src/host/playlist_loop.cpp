// The per-file play loop: load a song, play it, free it; and the walk over
// the list that follows the songs' results forward, backward, again or out.
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/block_pool.h"
#include "engine/engine_parts.h"
#include "stream/file_search.h"
#include "engine/audio_feed.h"
#include "engine/channel.h"
#include "engine/engine_state.h"
#include "engine/pcm_file.h"
#include "engine/play_driver.h"
#include "engine/polyphony.h"
#include "core/control.h"
#include "host/host_run_state.h"
#include "host/playlist.h"
#include "core/settings.h"
#include "input/event_list.h"
#include "input/read_song.h"
#include "input/song_info.h"
#include "instruments/default_instrument.h"
#include "instruments/loading.h"
#include "output/audio_queue.h"
#include "output/output.h"
#include "textcode/text_code.h"
#include "wrd/wrd.h"

namespace {

constexpr int kModuleKindFirst = 700;
constexpr int kModuleKindLast = 799;

PlayListState &playList() { return hostRunState().playList; }

bool outputIsPcm() { return play_mode() && (play_mode()->flags & ODF_PCM); }

void sendLoaded(int32_t result) { ctlSendEvent(EV_FILE_LOADED, 0, result, 0); }

void tellDriver(int32_t request, const char *name) {
    if (play_mode() && play_mode()->control) play_mode()->control(request, const_cast<char *>(name));
}

// What the engine keeps of the song's record while it plays.
void takeSongInfo(const SongInfo *info) {
    engineParts().engineSong = EngineSong{};
    if (!info) return;
    engineParts().engineSong.present = true;
    engineParts().engineSong.drums = info->drums;
    engineParts().engineSong.kindCode = info->kindCode;
    engineParts().engineSong.pcmMode = info->pcmMode;
}

// The song's sequence name as the comments of encoded files carry it: in
// UTF-8, whatever code the run shows texts in. Empty when the song has none.
void takeTitle(const SongInfo *info) {
    playList().currentTitle.clear();
    if (!info || !info->sequenceName) return;
    std::string text(info->sequenceName);
    if (text.find_first_not_of(" \t") == std::string::npos) return;
    std::string utf8(text.size() * 6 + 1, '\0');
    convertText(&text[0], &utf8[0], utf8.size(), nullptr, "UTF8");
    utf8.resize(strlen(utf8.c_str()));
    playList().currentTitle = utf8;
}

// The loaded song begins and ends playing: the song's pool and record, the
// reports, the driver's per-song start and end.
void beginPlaying(const char *name, int32_t samples) {
    initBlockPool(&playList().songPool);
    takeSongInfo(currentSongInfo());
    ctlSendEvent(EV_PLAY_BEGIN, 0, samples, 0);
    playList().currentName = name;
    takeTitle(currentSongInfo());
    tellDriver(PM_REQ_PLAY_START, name);
}

void endPlaying() {
    tellDriver(PM_REQ_PLAY_END, nullptr);
    playList().currentName = nullptr;
    ctlSendEvent(EV_PLAY_FINISH, 0, 0, 0);
    reuseBlockPool(&playList().songPool);
    releaseDrumNoteParams();
}

// Plays the loaded events; the song's result.
int32_t playLoaded(const char *name, SeqEvent *events, int32_t samples) {
    beginPlaying(name, samples);
    int32_t rc = playSong(events, samples);
    endPlaying();
    return rc;
}

// The state a song starts from, before it loads.
void prepareSong(const char *name) {
    playList().songPlayed = false;
    playList().outputFailed = false;
    playList().failedBackwards = false;
    currentSongInfo() = find_song_info(name, 1);
}

void resetPlayState() {
    engineParts().playState.globalTranspose = 0;
    engineParts().playState.timeRatio = 1.0;
    engineParts().playDriver.resumePosition = 0;
    resetPolyphonyForSong();
}

void cleanUpSong(SeqEvent *events) {
    closePcmFile();
    if (wrdt() && wrdt()->opened && wrdt()->endSong) wrdt()->endSong();
    if (playerSettings().unloadAfterSong) {
        releaseAllInstruments(0);
        returnRecycledBlocks();
    }
    freeSpecialPatches(-1);
    free(events);
}

}  // namespace

const char *playListCurrentTitle() { return playList().currentTitle.empty() ? nullptr : playList().currentTitle.c_str(); }

PlayingSong playListCurrentSong() { return PlayingSong{playListCurrentName(), playListCurrentTitle()}; }

void releaseSongPools() {
    closePcmFile();
    reuseBlockPool(&playList().songPool);
    releaseSongData();
}

int32_t playListLastResult() { return playList().lastResult; }
void setPlayListLastResult(int32_t rc) { playList().lastResult = rc; }
const char *playListCurrentName() { return playList().currentName; }
BlockPool *songMemoryPool() { return &playList().songPool; }

int32_t loadSong(const char *name, UrlStream *stream, SeqEvent **events, int32_t *samples) {
    *events = nullptr;
    *samples = 0;
    engineParts().playDriver.songFromStdin = !stream && strcmp(name, "-") == 0;
    ctlSendEvent(EV_FILE_LOADING, 0, reinterpret_cast<intptr_t>(name), 0);
    ctlMessage(MSG_INFO, LV_VERBOSE, "MIDI file: %s", name);

    ScopedFile file(stream ? nullptr : openFile(name, 1, 2));
    if (!stream && !file.get()) {
        sendLoaded(-1);
        return -1;
    }
    int32_t rc = pollCommandsEarly();
    if (isTerminalResult(rc)) {
        file.close();
        sendLoaded(1);
        return rc;
    }
    int32_t count = 0;
    *events = read_song(stream ? stream : file.get()->url, &count, samples, name);
    file.close();
    if (!*events) {
        sendLoaded(-1);
        return -1;
    }
    const int32_t seconds = *samples / outputRate();
    ctlMessage(MSG_INFO, LV_NOISY, "%d supported events, %d samples, time %d:%02d", count, *samples, seconds / 60,
               seconds % 60);

    SongInfo *info = currentSongInfo();
    if (info) info->pcmMode = 0;
    if (playerSettings().pcmFileName && strcmp(playerSettings().pcmFileName, "none") != 0 && outputIsPcm())
        openPcmFile();

    const bool module = info && info->kindCode >= kModuleKindFirst && info->kindCode <= kModuleKindLast;
    if (module || !outputIsPcm()) {
        clearLoadMarkers();
        sendLoaded(0);
        return 0;
    }
    if (playerSettings().loadWhilePlaying) {
        sendLoaded(0);
        return 0;
    }
    int32_t status = 0;
    loadMarkedInstruments(&status);
    if (isTerminalResult(status)) {
        sendLoaded(1);
        clearLoadMarkers();
        return status;
    }
    sendLoaded(0);
    return 0;
}

int32_t playMidiFile(const char *name) {
    prepareSong(name);
    SongInfo *info = currentSongInfo();

    int32_t rc = pollCommandsEarly();
    if (isTerminalResult(rc)) return rc;

    resetPlayState();

    for (;;) {
        SeqEvent *events = nullptr;
        int32_t samples = 0;
        try {
            rc = loadSong(name, nullptr, &events, &samples);
            if (!isTerminalResult(rc)) {
                playList().songPlayed = true;
                rc = playLoaded(name, events, samples);
                if (rc == -1) playList().outputFailed = true;
            }
        } catch (...) {
            // An allocation failure ends the run; the song's events go with it.
            free(events);
            throw;
        }
        cleanUpSong(events);
        // "Previous" later than the first seconds of a song means: this song
        // again from its start.
        if (rc == CMD_RESTART) {
            engineParts().playDriver.resumePosition = 0;
            continue;
        }
        if (rc != CMD_RELOAD) break;
    }

    if (rc == -1) {
        if (info->kindCode == 0) info->kindCode = -1;
        if (playList().lastResult == CMD_PREVIOUS_FILE) {
            playList().failedBackwards = true;
            return CMD_PREVIOUS_FILE;
        }
    }
    playList().lastResult = rc;
    return rc;
}

int32_t passPlayingList(int32_t count, char **names) {
    if (count <= 0 || !names) return 0;
    bool outputFailed = false;
    bool playedThisPass = false;
    int32_t i = 0;
    for (;;) {
        int32_t rc = playMidiFile(names[i]);
        if (playList().outputFailed) outputFailed = true;
        else if (playList().songPlayed) playedThisPass = true;
        if (rc == CMD_QUIT) return rc;
        if (rc == CMD_PREVIOUS_FILE) {
            if (i > 0) {
                i--;
                continue;
            }
            // The first file is played again when asked; a first file that
            // fails on the way back would be tried forever, so the list goes
            // on forward from it instead.
            if (!playList().failedBackwards) continue;
            playList().lastResult = -1;
        }
        if (i < count - 1) {
            i++;
            continue;
        }
        if (audioFeedFlush(0, pollCommandsEarly) == CMD_QUIT) return CMD_QUIT;
        if (!(ctl()->flags & CIF_LOOP)) break;
        if (!playedThisPass) {
            // Looping a list of which nothing plays would never end.
            ctlMessage(MSG_WARNING, LV_NORMAL, "No file of the play list could be played");
            break;
        }
        playedThisPass = false;
        i = 0;
    }
    return outputFailed ? -1 : 0;
}

int32_t openSongForSteps(const char *name, UrlStream *stream, SeqEvent **events, int32_t *samples) {
    prepareSong(name);
    resetPlayState();
    int32_t rc = 0;
    try {
        rc = loadSong(name, stream, events, samples);
    } catch (...) {
        free(*events);
        *events = nullptr;
        throw;
    }
    if (rc != 0 || !*events) {
        cleanUpSong(*events);
        *events = nullptr;
        return rc != 0 ? rc : -1;
    }
    playList().songPlayed = true;
    beginPlaying(name, *samples);
    return 0;
}

void closeSongForSteps(SeqEvent *events) {
    endPlaying();
    cleanUpSong(events);
}
