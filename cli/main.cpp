// The kestrune command: plays or converts songs through the library's public
// API, showing what the library reports.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "kestrune.h"

#ifdef _WIN32
#include <windows.h>
static void pauseMs(unsigned ms) { Sleep(ms); }
#else
#include <time.h>
static void pauseMs(unsigned ms) {
    struct timespec ts = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}
#endif

namespace {

volatile int gLoadFailures = 0;
FILE *gTextStream = nullptr;  // song texts and listings: standard output unless the sound goes there

void KESTRUNE_CALL onLog(int32_t kind, int32_t, const char *text) {
    // Song texts and listings are the program's output; everything else is a report.
    FILE *to = kind == KESTRUNE_LOG_TEXT && gTextStream ? gTextStream : stderr;
    fputs(text, to);
    size_t n = strlen(text);
    if (n == 0 || text[n - 1] != '\n') fputc('\n', to);
    fflush(to);
}

void KESTRUNE_CALL onMessage(int32_t number, const char *text) {
    switch (number) {
    case KESTRUNE_MSG_LOAD_RESULT:
        if (strcmp(text, "-1") == 0) gLoadFailures = gLoadFailures + 1;
        break;
    default:
        break;
    }
}

}  // namespace

int main(int argc, char **argv) {
    std::vector<std::string> args(argv, argv + argc);
    std::string line, bad;
    if (!cli::joinArguments(args, &line, &bad)) {
        fprintf(stderr, "%s: cannot pass the argument '%s' (double quotes are allowed only inside an argument without blanks)\n",
                argv[0], bad.c_str());
        return 2;
    }
    gTextStream = cli::soundGoesToStdout(args) ? stderr : stdout;
    kestruneSetOnLog(onLog);
    kestruneSetOnMessage(onMessage);
    int32_t started = kestrunePlay(line.c_str());
    if (started != KESTRUNE_PLAY_STARTED) {
        fprintf(stderr, "%s: the player could not start (%d)\n", argv[0], static_cast<int>(started));
        return 2;
    }
    while (kestrunePlaying() != 0) pauseMs(20);
    int32_t result = kestruneGetResult();
    if (result != 0) return result;
    return gLoadFailures ? 1 : 0;
}
