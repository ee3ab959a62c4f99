// Initialising a run, the standard configuration search, the late
// configuration and finishing the settings.
#include "host/startup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "host/config.h"
#include "core/control.h"
#include "engine/channel.h"
#include "engine/tables.h"
#include "engine/trace_queue.h"
#include "instruments/default_instrument.h"
#include "core/settings.h"
#include "host/host_run_state.h"
#include "host/startup_state.h"
#include "output/output.h"
#include "platform/platform.h"
#include "stream/url.h"
#include "wrd/wrd.h"

// Song data, sample files and the output writers all assume the processor
// stores the least significant byte first.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "Kestrune needs a little-endian processor");

StartupState &startupState() { return hostRunState().startup; }

void resetStartupState() { startupState() = StartupState(); }

namespace {

constexpr const char *kStandardConfigName = "KESTRUNE.CFG";
constexpr char kHomeConfigNames[][16] = {"kestrune.cfg", "_kestrune.cfg", ".kestrune.cfg"};
// Tried along the search path when -L was given and nothing else was read.
#ifdef _WIN32
constexpr const char *kSearchPathConfigName = ".\\/kestrune.cfg";
#else
constexpr const char *kSearchPathConfigName = "./kestrune.cfg";
#endif
constexpr int kDefaultDrumChannelList[] = {10};

// Set-up that happens at the first run of a player.
void firstStart() {
    hostRunState().firstStartDone = true;
    clearAllSpecialPatches();
    traceInit();
    srand(static_cast<unsigned>(time(nullptr)));
}

void selectDefaultOutput() {
    if (play_mode()) return;
    play_mode() = play_mode_list()[0];
    const char *id = getenv("KESTRUNE_OUTPUT_ID");
    if (id && *id) selectOutputDriver(static_cast<unsigned char>(*id));
}

bool canOpen(const std::string &path, int *error) {
    FILE *f = fopen(path.c_str(), "rb");
    if (!f) {
        *error = errno;
        return false;
    }
    fclose(f);
    return true;
}

void readStandardFile(const std::string &path) {
    int error = 0;
    if (!canOpen(path, &error)) return;
    if (readConfigFile(path.c_str(), 0, 0) == 0) startupState().configurationFound = true;
}

void readHomeConfiguration() {
    const char *home = getenv("HOME");
    if (!home) home = getenv("home");
    if (!home) {
        ctlMessage(MSG_INFO, LV_NOISY, "Warning: HOME environment is not defined.");
        return;
    }
    std::string path;
    int error = 0;
    bool found = false;
    // The first name that opens wins and the rest are not tried. When none opens, path and error
    // describe the last candidate, which is what the message below reports.
    for (const char *name : kHomeConfigNames) {
        path = std::string(home) + platform::kPathSep + name;
        if (canOpen(path, &error)) {
            found = true;
            break;
        }
    }
    if (!found) {
        ctlMessage(MSG_INFO, LV_NOISY, "%s: %s", path.c_str(), strerror(error));
        return;
    }
    // A home configuration alone does not count as a configuration found.
    if (readConfigFile(path.c_str(), 0, 0) != 0)
        ctlMessage(MSG_INFO, LV_NOISY, "Warning: Can't read ~/.kestrune.cfg correctly");
}

}  // namespace

int32_t currentTracerId() { return wrdt() ? wrdt()->id : 0; }

void initialiseRun() {
    PlayerSettings &s = playerSettings();
    if (!s.outputTextCode) setSettingText(&s.outputTextCode, "SJIS");
    if (!s.audioBufferMax) setSettingText(&s.audioBufferMax, "5.0");
    if (!s.audioBufferFill) setSettingText(&s.audioBufferFill, "100%");

    s.quietChannels = 0;
    s.drums.drumChannels = 0;
    for (int channel : kDefaultDrumChannelList) s.drums.drumChannels |= channelBit(channel);
    for (int channel = 17; channel <= kChannelCount; channel++)
        if (s.drums.drumChannels & channelBit(channel - 16)) s.drums.drumChannels |= channelBit(channel);

    if (!s.programName[0]) strcpy(s.programName, "KESTRUNE");
    for (int32_t &program : s.defaultProgram) program = 0;
    releaseDrumNoteParams();

    selectDefaultOutput();
    if (!hostRunState().firstStartDone) firstStart();
}

std::string systemConfigPath() { return platform::systemConfigDir() + platform::kPathSep + kStandardConfigName; }

// Unlike systemConfigPath, this adds no separator, so the directory text has to end with one
// already.
std::string programConfigPath() { return platform::executableDir() + kStandardConfigName; }

void readStandardConfiguration() {
    // A place the system cannot tell us is skipped rather than guessed.
    if (!platform::systemConfigDir().empty()) readStandardFile(systemConfigPath());
    // With an empty directory the path would be a bare file name, looked up in the current
    // directory.
    if (!platform::executableDir().empty()) readStandardFile(programConfigPath());
    readHomeConfiguration();
}

int readLateConfiguration() {
    int errors = 0;
    if (!startupState().configurationFound && startupState().searchDirGiven) {
        if (readConfigFile(kSearchPathConfigName, 0, 0) == 0) startupState().configurationFound = true;
    }
    for (const std::string &text : startupState().lateConfigTexts) {
        if (readConfigFile(text.c_str(), 1, 0) != 0)
            errors++;
        else
            startupState().configurationFound = true;
    }
    if (!startupState().configurationFound) errors++;
    return errors;
}

void finishSettings() {
    PlayerSettings &s = playerSettings();
    if (s.outputRate != 0)
        play_mode()->rate = s.outputRate;
    else if (play_mode()->rate == 0)
        play_mode()->rate = 32000;

    s.runDrums = s.drums;
    s.runQuietChannels = s.quietChannels;

    // -B sets a sound device's buffer: its fragment count and size. A driver
    // without fragment settings (a file writer) ignores both, as it says: the
    // size would only set the rendering block, and 1-frame blocks made a
    // conversion 85 times slower for nothing.
    const bool takesFragments = (play_mode()->flags & ODF_FRAGMENTS) != 0;
    if (s.bufferFragments != -1 && takesFragments) play_mode()->extra[0] = s.bufferFragments;
    if (!takesFragments && (s.bufferFragments != -1 || s.fragmentBits != kDefaultFragmentBits))
        ctlMessage(MSG_WARNING, LV_NORMAL, "%s: -B option is ignored", play_mode()->description);
    if (!takesFragments && s.fragmentBits != kDefaultFragmentBits) {
        startupState().setAsideFragmentBits = s.fragmentBits;
        s.fragmentBits = kDefaultFragmentBits;
    }
}
