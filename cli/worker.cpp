// A worker of a batch conversion: one ordinary run of the library, whose
// messages go to standard output as tagged lines for the command that
// started it (see jobs.cpp for their reader).
#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>

#include "command_line.h"
#include "defaults.h"
#include "jobs.h"
#include "kestrune.h"
#include "terminal.h"

namespace cli {

namespace {

Lock gOutLock;
Wake gPlayerNews;
std::atomic<bool> gSongEnded{false};
bool gVerboseWarnings = false;  // -iv: warnings of the verbose level too, as a single run shows them

// One tagged line; the text's own line breaks become separate lines.
void tagged(char tag, const char *text) {
    Guard g(gOutLock);
    const char *p = text ? text : "";
    do {
        const char *end = strchr(p, '\n');
        size_t n = end ? static_cast<size_t>(end - p) : strlen(p);
        if (n && p[n - 1] == '\r') n--;
        if (n || !end) fprintf(stdout, "%c %.*s\n", tag, static_cast<int>(n), p);
        p = end ? end + 1 : nullptr;
    } while (p && *p);
    fflush(stdout);
}

void KESTRUNE_CALL onLog(int32_t kind, int32_t level, const char *text) {
    if (kind == KESTRUNE_LOG_WARNING && level >= KESTRUNE_LEVEL_VERBOSE && !gVerboseWarnings) return;
    if (kind == KESTRUNE_LOG_WARNING || kind == KESTRUNE_LOG_ERROR || kind == KESTRUNE_LOG_FATAL)
        tagged('E', text);
    else if (kind == KESTRUNE_LOG_TEXT && level == KESTRUNE_LEVEL_NORMAL)
        tagged('X', text);
}

void KESTRUNE_CALL onMessage(int32_t number, const char *text) {
    switch (number) {
    case KESTRUNE_MSG_FILE_NAME:
        gSongEnded.store(false, std::memory_order_release);
        tagged('F', text);
        break;
    case KESTRUNE_MSG_LOAD_RESULT: tagged('L', text); break;
    case KESTRUNE_MSG_TOTAL_TIME: tagged('T', text); break;
    case KESTRUNE_MSG_CURRENT_TIME: tagged('C', text); break;
    case KESTRUNE_MSG_PLAY_END:
        tagged('P', text);
        gSongEnded.store(true, std::memory_order_release);
        gPlayerNews.signal();
        break;
    default: break;
    }
}

}  // namespace

int runWorker(const std::vector<std::string> &given) {
    std::vector<std::string> args = given;
    // The time messages need tracing; a user's own 't' already turned it on.
    bool traced = false;
    forEachOption(args, [&](char letter, const std::string &value) {
        if (letter == 'i' && value.size() >= 2 && value.find('t', 1) != std::string::npos) traced = true;
        if (letter == 'i' && value.size() >= 2 && value.find('v', 1) != std::string::npos) gVerboseWarnings = true;
    });
    if (!traced) args.insert(args.begin() + 1, "-iDt");
    // Song texts in the code of the user's locale, as a single run shows them.
    if (!textCodeGiven(args)) args.insert(args.begin() + 1, "-tauto");
    std::string line, bad;
    if (!joinArguments(args, &line, &bad)) {
        tagged('E', ("cannot pass the argument '" + bad + "'").c_str());
        return 2;
    }
    applyCommandDefaults();
    kestruneSetOnLog(onLog);
    kestruneSetOnMessage(onMessage);
    if (kestrunePlay(line.c_str()) != KESTRUNE_PLAY_STARTED) {
        tagged('E', "the player could not start");
        return 2;
    }
    waitForPlayer(gPlayerNews, gSongEnded);
    kestruneSetOnMessage(nullptr);
    kestruneSetOnLog(nullptr);
    if (const int sig = kestruneGetStopSignal()) return 128 + sig;
    return kestruneGetResult();
}

}  // namespace cli
