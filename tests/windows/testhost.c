/* A small host program for the library. It loads the library by name at run
 * time and finds every export with GetProcAddress (dlsym on Linux), so it
 * checks the exported names and the calling convention as a real host would.
 *
 *   testhost selftest SONG         check the API contract; exit 0 when it holds
 *   testhost run "<command line>"  run one command line, print every host
 *                                  message and log text, exit with the result
 */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "kestrune.h"

#ifdef _WIN32
#include <windows.h>
typedef HMODULE Lib;
static Lib openLib(void) { return LoadLibraryA("kestrune.dll"); }
static void *sym(Lib l, const char *n) { return (void *)GetProcAddress(l, n); }
static void pause_ms(unsigned ms) { Sleep(ms); }
#else
#include <dlfcn.h>
#include <time.h>
typedef void *Lib;
static Lib openLib(void) {
    const char *p = getenv("KESTRUNE_LIB");
    return dlopen(p ? p : "libkestrune.so", RTLD_NOW);
}
static void *sym(Lib l, const char *n) { return dlsym(l, n); }
static void pause_ms(unsigned ms) {
    struct timespec ts = {ms / 1000, (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, NULL);
}
#endif

typedef int32_t(KESTRUNE_CALL *PlayFn)(const char *);
typedef void(KESTRUNE_CALL *ControlFn)(int32_t, int32_t);
typedef uint32_t(KESTRUNE_CALL *PlayingFn)(void);
typedef void(KESTRUNE_CALL *SetOnMessageFn)(KestruneOnMessage);
typedef void(KESTRUNE_CALL *SetSpecificFn)(int32_t, int32_t);
typedef void(KESTRUNE_CALL *VersionFn)(int32_t *, int32_t *, int32_t *, int32_t *);
typedef void(KESTRUNE_CALL *SetOnLogFn)(KestruneOnLog);
typedef int32_t(KESTRUNE_CALL *ResultFn)(void);
typedef int32_t(KESTRUNE_CALL *LibMainFn)(void *, int32_t, void *);

static PlayFn play;
static ControlFn control;
static PlayingFn playing;
static SetOnMessageFn setOnMessage;
static SetSpecificFn setSpecific;
static VersionFn version;
static SetOnLogFn setOnLog;
static ResultFn result;
static LibMainFn libMain;

static int failures = 0;
#define CHECK(cond)                                                  \
    do {                                                             \
        if (!(cond)) {                                               \
            printf("FAILED line %d: %s\n", __LINE__, #cond);         \
            failures++;                                              \
        }                                                            \
    } while (0)

static volatile int messageCount[KESTRUNE_MSG_COUNT];
static volatile int logCount;
/* While set, the message callback holds the play thread at the file-name
 * message until the main thread lets it go: the run is then certainly in
 * progress. */
static volatile int holdAtFileName;
static volatile int heldAtFileName;

static void KESTRUNE_CALL printMessage(int32_t n, const char *text) {
    if (n >= 0 && n < KESTRUNE_MSG_COUNT) messageCount[n]++;
    printf("msg %d [%s]\n", (int)n, text);
    fflush(stdout);
}

static void KESTRUNE_CALL printLog(int32_t kind, int32_t level, const char *text) {
    logCount++;
    printf("log %d %d [%s]\n", (int)kind, (int)level, text);
    fflush(stdout);
}

static void KESTRUNE_CALL countMessage(int32_t n, const char *text) {
    (void)text;
    if (n >= 0 && n < KESTRUNE_MSG_COUNT) messageCount[n]++;
    if (n == KESTRUNE_MSG_FILE_NAME && holdAtFileName) {
        heldAtFileName = 1;
        while (holdAtFileName) pause_ms(1);
    }
}

static void KESTRUNE_CALL countLog(int32_t kind, int32_t level, const char *text) {
    (void)kind;
    (void)level;
    (void)text;
    logCount++;
}

/* Waits for the run to end; false after `ms` milliseconds. */
static int waitIdle(unsigned ms) {
    unsigned waited = 0;
    while (playing() != 0) {
        if (waited >= ms) return 0;
        pause_ms(5);
        waited += 5;
    }
    return 1;
}

static int waitHeld(unsigned ms) {
    unsigned waited = 0;
    while (!heldAtFileName) {
        if (waited >= ms) return 0;
        pause_ms(1);
        waited++;
    }
    return 1;
}

static void clearCounts(void) {
    int i;
    for (i = 0; i < KESTRUNE_MSG_COUNT; i++) messageCount[i] = 0;
}

/* `song` names a song file; the runs read no configuration file but a -x
 * string, and write raw audio into a scratch file. */
static int selftest(const char *song) {
    char line[2048];
    int32_t a = -1, b = -1, c = -1, d = -1;
    snprintf(line, sizeof line, "kestrune -x \"#\" -Or -o selftest.raw \"%s\"", song);

    version(&a, &b, &c, &d);
    CHECK(a == 2 && b == 11 && c == 3 && d == 0);
    CHECK(libMain(NULL, 0, NULL) == 1);
    CHECK(libMain(NULL, 1, NULL) == 1);
    CHECK(libMain(NULL, 99, NULL) == 1);

    CHECK(playing() == 0);
    CHECK(play("") == 2);
    CHECK(play(" \t \r\n") == 2);

    setOnLog(countLog);
    setOnMessage(countMessage);

    /* The program name alone prints the banner and ends with result 0. */
    CHECK(play("kestrune") == 0);
    CHECK(waitIdle(10000));
    CHECK(result() == 0);

    /* A run that fails at start-up still ends, with a nonzero result. */
    CHECK(play("kestrune -A 900 nothing.mid") == 0);
    CHECK(waitIdle(10000));
    CHECK(result() == 1);
    CHECK(logCount > 0);

    /* Busy while a run exists: the callback holds the run at its first file. */
    clearCounts();
    holdAtFileName = 1;
    heldAtFileName = 0;
    CHECK(play(line) == 0);
    CHECK(waitHeld(10000));
    CHECK(playing() != 0);
    CHECK(play("kestrune") == 1);
    holdAtFileName = 0;
    CHECK(waitIdle(60000));
    CHECK(playing() == 0);
    CHECK(result() == 0);
    CHECK(messageCount[KESTRUNE_MSG_FILE_NAME] == 1);
    CHECK(messageCount[KESTRUNE_MSG_LOAD_RESULT] == 1);
    CHECK(messageCount[KESTRUNE_MSG_PLAY_END] == 1);

    /* Switches: out-of-range numbers are ignored; a switch that is off keeps
     * its message from the host, and on again lets it through. */
    setSpecific(-1, 0);
    setSpecific(27, 0);
    setSpecific(KESTRUNE_MSG_FILE_NAME, 0);
    clearCounts();
    CHECK(play(line) == 0);
    CHECK(waitIdle(60000));
    CHECK(messageCount[KESTRUNE_MSG_FILE_NAME] == 0);
    CHECK(messageCount[KESTRUNE_MSG_LOAD_RESULT] == 1);
    setSpecific(KESTRUNE_MSG_FILE_NAME, 1);

    /* A command posted while no run exists does not block; a second one
     * replaces it, and the next run takes it: quitting before its first file. */
    control(KESTRUNE_CMD_NEXT, 0);
    control(KESTRUNE_CMD_QUIT, 0);
    clearCounts();
    CHECK(play(line) == 0);
    CHECK(waitIdle(60000));
    CHECK(messageCount[KESTRUNE_MSG_FILE_NAME] == 0);
    CHECK(messageCount[KESTRUNE_MSG_LOAD_RESULT] == 0);
    /* ... and it was taken: the run after it plays the file. */
    clearCounts();
    CHECK(play(line) == 0);
    CHECK(waitIdle(60000));
    CHECK(messageCount[KESTRUNE_MSG_FILE_NAME] == 1);

    setOnMessage(NULL);
    setOnLog(NULL);
    remove("selftest.raw");
    printf("selftest %s (%d failures)\n", failures ? "FAILED" : "passed", failures);
    return failures ? 1 : 0;
}

int main(int argc, char **argv) {
    Lib lib = openLib();
    if (!lib) {
        printf("cannot load the library\n");
        return 2;
    }
    libMain = (LibMainFn)sym(lib, "LibMain");
    play = (PlayFn)sym(lib, "kestrunePlay");
    control = (ControlFn)sym(lib, "kestruneControl");
    playing = (PlayingFn)sym(lib, "kestrunePlaying");
    setOnMessage = (SetOnMessageFn)sym(lib, "kestruneSetOnMessage");
    setSpecific = (SetSpecificFn)sym(lib, "kestruneSetSpecificMessage");
    version = (VersionFn)sym(lib, "kestruneGetVersion");
    setOnLog = (SetOnLogFn)sym(lib, "kestruneSetOnLog");
    result = (ResultFn)sym(lib, "kestruneGetResult");
    if (!libMain || !play || !control || !playing || !setOnMessage || !setSpecific || !version || !setOnLog ||
        !result) {
        printf("missing export\n");
        return 2;
    }
    if (argc >= 3 && strcmp(argv[1], "selftest") == 0) return selftest(argv[2]);
    if (argc >= 3 && strcmp(argv[1], "run") == 0) {
        setOnMessage(printMessage);
        setOnLog(printLog);
        int32_t r = play(argv[2]);
        if (r != 0) {
            printf("play refused: %d\n", (int)r);
            return 100 + r;
        }
        if (!waitIdle(600000)) {
            printf("run did not end\n");
            return 99;
        }
        printf("result %d\n", (int)result());
        return (int)result();
    }
    printf("usage: testhost selftest SONG | testhost run \"command line\"\n");
    return 2;
}
